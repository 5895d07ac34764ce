#include "dwz/DwzRecords.h"

#include <cstring>
#include <stdexcept>

#include "core/splay/ClipActions.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

void PutFloat(DwzBitWriter* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    out->PutU32(bits);
}

// The common tail of the shadow family: sizes, then angle and distance where the kind has them,
// strength and the flag byte.
void PutShadowTail(DwzBitWriter* out, const DwzFilter& f, bool withAngle, int32_t passBits, bool withOnTop) {
    out->PutU32(f.blurX);
    out->PutU32(f.blurY);
    if (withAngle) {
        out->PutU32(static_cast<uint32_t>(f.angle));
        out->PutU32(static_cast<uint32_t>(f.distance));
    }
    out->PutU16(f.strength);
    out->PutBits(f.inner, 1);
    out->PutBits(f.knockout, 1);
    out->PutBits(f.compositeSource, 1);
    if (withOnTop) out->PutBits(f.onTop, 1);
    out->PutBits(f.passes, passBits);
    out->FlushBits();
}

}  // namespace

void PutFilterList(DwzBitWriter* out, const std::vector<DwzFilter>& filters) {
    if (filters.size() > 255) throw std::invalid_argument("a filter list holds at most 255 filters");
    out->PutU8(static_cast<uint8_t>(filters.size()));
    for (const DwzFilter& f : filters) {
        out->PutU8(f.kind);
        switch (f.kind) {
        case kFilterDropShadow:
            out->PutColor(f.color, true);
            PutShadowTail(out, f, true, 5, false);
            break;
        case kFilterBlur:
            out->PutU32(f.blurX);
            out->PutU32(f.blurY);
            out->PutBits(f.passes, 5);
            out->FlushBits();
            break;
        case kFilterGlow:
            out->PutColor(f.color, true);
            PutShadowTail(out, f, false, 5, false);
            break;
        case kFilterBevel:
            out->PutColor(f.color, true);
            out->PutColor(f.shadowColor, true);
            PutShadowTail(out, f, true, 4, true);
            break;
        case kFilterGradientGlow:
        case kFilterGradientBevel: {
            if (f.stopColors.size() != f.stopRatios.size() || f.stopColors.size() > 255)
                throw std::invalid_argument("gradient stops need one ratio a colour");
            out->PutU8(static_cast<uint8_t>(f.stopColors.size()));
            for (uint32_t c : f.stopColors) out->PutColor(c, true);
            for (uint8_t r : f.stopRatios) out->PutU8(r);
            PutShadowTail(out, f, true, 4, true);
            break;
        }
        case kFilterConvolution:
            if (f.weights.size() != static_cast<size_t>(f.matrixX) * f.matrixY)
                throw std::invalid_argument("a convolution needs matrixX x matrixY weights");
            out->PutU8(f.matrixX);
            out->PutU8(f.matrixY);
            PutFloat(out, f.divisor);
            PutFloat(out, f.bias);
            for (float w : f.weights) PutFloat(out, w);
            out->PutColor(f.defaultColor, true);
            out->PutU8(static_cast<uint8_t>((f.preserveAlpha ? 1 : 0) | (f.clamp ? 2 : 0)));
            break;
        case kFilterColorMatrix:
            for (float v : f.colorMatrix) PutFloat(out, v);
            break;
        default: break;  // kinds without a record: the kind byte alone
        }
    }
}

std::vector<uint8_t> DwzButtonBody(uint16_t id, const std::vector<DwzButtonRecord>& records,
                                   const std::vector<uint8_t>& actions) {
    DwzBitWriter body;
    body.PutU16(id);
    for (const DwzButtonRecord& r : records) {
        const uint8_t flags = static_cast<uint8_t>(r.states & 0x0F);
        if (flags == 0) throw std::invalid_argument("a button record needs a state");
        body.PutU8(flags);
        body.PutU16(r.id);
        body.PutU16(r.depth);
        body.PutMatrix(r.matrix);
    }
    body.PutU8(0);
    body.PutBytes(actions);
    return body.Take();
}

std::vector<uint8_t> DwzButton2Body(uint16_t id, bool trackAsMenu, const std::vector<DwzButtonRecord>& records,
                                    const std::vector<DwzButtonCondition>& conditions) {
    DwzBitWriter list;
    for (const DwzButtonRecord& r : records) {
        uint8_t flags = static_cast<uint8_t>(r.states | (r.hasFilters ? kButtonHasFilterList : 0) |
                                             (r.blendMode >= 0 ? kButtonHasBlendMode : 0));
        if (flags == 0) throw std::invalid_argument("a button record needs a state");
        list.PutU8(flags);
        list.PutU16(r.id);
        list.PutU16(r.depth);
        list.PutMatrix(r.matrix);
        list.PutColorTransform(r.cxform, true);
        if (r.hasFilters) PutFilterList(&list, r.filters);
        if (r.blendMode >= 0) list.PutU8(static_cast<uint8_t>(r.blendMode));
    }
    list.PutU8(0);
    std::vector<uint8_t> recordBytes = list.Take();

    DwzBitWriter body;
    body.PutU16(id);
    body.PutU8(trackAsMenu ? kButtonTrackAsMenu : 0);
    // Offsets count from the start of their own u16.
    body.PutU16(conditions.empty() ? 0 : static_cast<uint16_t>(2 + recordBytes.size()));
    body.PutBytes(recordBytes);
    for (size_t i = 0; i < conditions.size(); ++i) {
        const DwzButtonCondition& c = conditions[i];
        size_t size = 4 + c.actions.size();
        if (size > 0xFFFF) throw std::invalid_argument("button condition record too long");
        body.PutU16(i + 1 == conditions.size() ? 0 : static_cast<uint16_t>(size));
        body.PutU16(c.conditions);
        body.PutBytes(c.actions);
    }
    return body.Take();
}

std::vector<uint8_t> DwzClipActionsBytes(uint8_t version, const std::vector<DwzClipEvent>& events) {
    bool wide = version >= ClipActions::kWideMaskVersion;
    auto putMask = [wide](DwzBitWriter* out, uint32_t mask) {
        if (wide)
            out->PutU32(mask);
        else
            out->PutU16(static_cast<uint16_t>(mask));
    };
    uint32_t all = 0;
    for (const DwzClipEvent& e : events) all |= e.events;
    DwzBitWriter out;
    putMask(&out, all);
    for (const DwzClipEvent& e : events) {
        if (e.events == 0) throw std::invalid_argument("a clip event needs an event bit");
        bool key = (e.events & ClipActions::kEventKeyPress) != 0;
        putMask(&out, e.events);
        out.PutU32(static_cast<uint32_t>(e.actions.size() + (key ? 1 : 0)));
        if (key) out.PutU8(e.keyCode);
        out.PutBytes(e.actions);
    }
    putMask(&out, 0);
    return out.Take();
}
