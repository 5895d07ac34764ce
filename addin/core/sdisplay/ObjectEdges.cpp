#include "core/sdisplay/ObjectEdges.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "core/QuadCurve.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/BlendModes.h"
#include "core/raster/Gradient.h"
#include "core/raster/RFill.h"
#include "core/raster/ShaderSpanRunner.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/PerspectiveTriangleMapping.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/ShapeFillStyles.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/CubicSubdivision.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "core/splay/DwzTags.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/sstroker/SStroker.h"
#include "platform/PlayerTrace.h"

namespace {

using FillStyle = ShapeFillStyle;

// The fill style of a drawing command's gradient: kind 1 (or the shape kind 0x10) linear, others
// radial, focal when the flags give a focal ratio; the flags' interpolation and spread as the
// gradient fill takes them.
FillStyle DrawingGradientStyle(const DrawingCommandList::Command& c) {
    constexpr uint32_t kFocalMask = 0x1FF, kFocalSign = 0x100;
    constexpr uint32_t kInterpolationShift = 9, kSpreadShift = 11;
    FillStyle s;
    const uint32_t kind = c.U(0) >> 16;
    const uint32_t flags = c.U(5);
    const int32_t focal255 = static_cast<int32_t>(flags & kFocalMask) - ((flags & kFocalSign) != 0 ? 0x200 : 0);
    const bool linear = kind == 1 || kind == kFillLinearGradient;
    if (linear)
        s.kind = kFillLinearGradient;
    else
        s.kind = focal255 != 0 ? kFillFocalGradient : kFillRadialGradient;
    // 255ths of the radius to the painters' 256ths; a linear gradient has no focal point (the fill
    // would paint it as a focal one).
    s.focal = linear ? int16_t{0} : static_cast<int16_t>(std::lround(focal255 * 256.0 / 255.0));
    s.mode = static_cast<uint8_t>(((flags >> kSpreadShift) & 3) << 2 | ((flags >> kInterpolationShift) & 3));
    s.matrix = *static_cast<const GeomMatrix*>(c.Pointer(1));
    s.record = *static_cast<const GradientRecord*>(c.Pointer(3));
    return s;
}

// The first movie version whose button records carry filters and blend modes.
constexpr int32_t kButtonEffectsVersion = 8;

// Shape lines join and end round.
constexpr uint16_t kShapeLineStyle = 0;
constexpr uint16_t kShapeMiterLimit = 3 << 8;

// The stroker's style of a newer line style's flags: its join, caps, closing and hinting.
uint16_t Shape4StrokeStyle(uint16_t flags) {
    uint32_t style = static_cast<uint32_t>((flags >> kLineJoinShift) & 3) << SStroker::kJoinShift |
                     static_cast<uint32_t>((flags >> kLineStartCapShift) & 3) << SStroker::kStartCapShift |
                     static_cast<uint32_t>(flags & kLineEndCapMask) << SStroker::kEndCapShift;
    if (flags & kLineNoClose) style |= SStroker::kStyleNoClose;
    if (flags & kLinePixelHinting) style |= SStroker::kStyleHinting;
    return static_cast<uint16_t>(style);
}

// Where the edges of one build go, and the fills they take.
// A fill style's matrix followed by the object's m (twips to supersampled device units, scaled
// down by aa to pixels), inverted: device pixels back to the style's own space. False when the
// mapping is degenerate.
struct StyleInverse {
    double a, b, c, d, tx, ty;
};
// With heightless set (a drawing's linear gradient), a mapping without height takes one pixel of it
// per gradient unit: a linear gradient varies along x only, so it still paints across. squashed,
// when given, tells whether a mapping that cannot be inverted is unturned with an axis of no
// length (a radial gradient so shrunk has every pixel beyond its last stop).
bool InvertStyleMapping(const GeomMatrix& g, const GeomMatrix& m, int32_t aa, StyleInverse* out,
                        bool heightless = false, bool* squashed = nullptr) {
    const double ga = g.GetA(), gb = g.GetB(), gc = g.GetC(), gd = g.GetD();
    const double ma = m.GetA(), mb = m.GetB(), mc = m.GetC(), md = m.GetD();
    const double k = 1.0 / aa;
    const double pa = (ma * ga + mc * gb) * k, pb = (mb * ga + md * gb) * k;
    double pc = (ma * gc + mc * gd) * k, pd = (mb * gc + md * gd) * k;
    const double ptx = (ma * g.tx + mc * g.ty + m.tx) * k, pty = (mb * g.tx + md * g.ty + m.ty) * k;
    double det = pa * pd - pb * pc;
    if (heightless && !(std::abs(det) > 1e-12) && pd == 0) {
        pd = 1.0;
        det = pa * pd - pb * pc;
    }
    if (squashed != nullptr) *squashed = pb == 0 && pc == 0 && (pa == 0 || pd == 0);
    if (!(std::abs(det) > 1e-12)) return false;
    const double ia = pd / det, ib = -pb / det, ic = -pc / det, id = pa / det;
    *out = {ia, ib, ic, id, -(ia * ptx + ic * pty), -(ib * ptx + id * pty)};
    return true;
}

struct Builder {
    SObject* object;
    EdgeMode mode;
    int32_t aa;
    ObjectEdges::Set* set;
    REdge** edges;
    REdge* strokes = nullptr;
    RFill* single = nullptr;               // the clip or hit-test fill
    const Scale9Slices* slices = nullptr;  // set when the object draws through a scale-9 grid

    // A point of the object's space in device units: through the slices when there are any.
    void Point(const GeomMatrix& m, const SPOINT& p, SPOINT* out) const {
        if (slices != nullptr)
            *out = slices->ToDevice(p);
        else
            GeomMatrix::TransformPoint(m, p, out);
    }

    RFill* NewFill() {
        set->fills.push_back(std::make_unique<RFill>());
        RFill* f = set->fills.back().get();
        f->depthKey = static_cast<uint32_t>(set->fills.size() - 1) & 0xFFFF;
        return f;
    }
    // A gradient style through m (twips to device units): its inverse maps pixels (24.8) to the
    // gradient square scaled by 256, as the gradient painters read it. A degenerate mapping
    // paints the first stop's colour (a drawing's linear one without height still paints across; its
    // padded radial one shrunk to nothing, the last stop's).
    RFill* GradientFill(const FillStyle& style, const GeomMatrix& m, const ColorTransform& cx, bool drawing = false) {
        if (single != nullptr) return single;
        GradientRecord record = style.record;
        for (int32_t i = 0; i < record.count; ++i) {
            const uint32_t c = record.colour[i];
            uint16_t lanes[4] = {static_cast<uint16_t>(c & 0xFF), static_cast<uint16_t>((c >> 8) & 0xFF),
                                 static_cast<uint16_t>((c >> 16) & 0xFF), static_cast<uint16_t>(c >> 24)};
            cx.ApplyToLanes(lanes, 1);
            record.colour[i] = static_cast<uint32_t>(lanes[3]) << 24 | static_cast<uint32_t>(lanes[2]) << 16 |
                               static_cast<uint32_t>(lanes[1]) << 8 | lanes[0];
        }
        StyleInverse inv;
        bool squashed = false;
        if (!InvertStyleMapping(style.matrix, m, aa, &inv, drawing && style.kind == kFillLinearGradient, &squashed)) {
            // A drawing's padded radial gradient shrunk to nothing shows its last stop everywhere.
            const bool padded = (style.mode >> 2 & 3) == 0;
            const bool last = drawing && squashed && padded && style.kind == kFillRadialGradient && record.count > 0;
            return SolidFill(record.count > 0 ? style.record.colour[last ? record.count - 1 : 0] : 0, cx);
        }
        const double ia = inv.a, ib = inv.b, ic = inv.c, id = inv.d;
        // The painters read the gradient at a pixel's top left corner: mapped half a pixel on,
        // each pixel shows the colour at its centre.
        const double itx = inv.tx + 0.5 * (ia + ic);
        const double ity = inv.ty + 0.5 * (ib + id);
        RFill* f = NewFill();
        GradientFillData* data = f->SetGradient(record, style.kind, style.mode, style.focal);
        auto fixed = [](double v) {
            return static_cast<int32_t>(std::clamp(std::lround(v), -0x7FFFFFFFL, 0x7FFFFFFFL));
        };
        data->inverse.kind = GeomMatrix::kFixed;
        data->inverse.a = fixed(ia * 65536), data->inverse.b = fixed(ib * 65536);
        data->inverse.c = fixed(ic * 65536), data->inverse.d = fixed(id * 65536);
        data->inverse.tx = fixed(itx * 256), data->inverse.ty = fixed(ity * 256);
        return f;
    }
    // A bitmap style through m (twips to device units): its inverse maps device pixels to bitmap
    // pixels in 16.16. Null when the bitmap has no pixels or the mapping is degenerate.
    RFill* BitmapFill(const FillStyle& style, SBitmap* bitmap, const GeomMatrix& m, const ColorTransform& cx) {
        if (single != nullptr) return single;
        if (bitmap == nullptr || bitmap->GetWidth() <= 0) return nullptr;
        StyleInverse inv;
        if (!InvertStyleMapping(style.matrix, m, aa, &inv)) return nullptr;
        const uint8_t kind = style.kind - kFillBitmapFirst;
        RFill* f = NewFill();
        SetBitmapFill(f, bitmap, style.matrix, m, aa, (kind & 1) != 0, (kind & 2) == 0, cx);
        return f;
    }
    // A shader style through m (twips to device units): its inverse maps device pixels to shader
    // pixels in 16.16; every paint thread runs an instance of its own. Null without instances or
    // with a degenerate mapping.
    RFill* ShaderFill(const GeomMatrix& style, ShaderInterpreter* instances, const GeomMatrix& m,
                      const ColorTransform& cx) {
        if (single != nullptr) return single;
        StyleInverse inv;
        if (instances == nullptr || !InvertStyleMapping(style, m, aa, &inv)) return nullptr;
        PrepareLayerShader(instances);
        RFill* f = NewFill();
        ShaderFillData* data = f->SetShader(instances, cx.IsIdentity() ? nullptr : &cx);
        auto fixed = [](double v) {
            return static_cast<int32_t>(std::clamp(std::llround(v * 65536), -0x7FFFFFFFLL, 0x7FFFFFFFLL));
        };
        data->a = fixed(inv.a), data->b = fixed(inv.b), data->c = fixed(inv.c), data->d = fixed(inv.d);
        data->tx = fixed(inv.tx), data->ty = fixed(inv.ty);
        return f;
    }
    RFill* SolidFill(uint32_t argb, const ColorTransform& cx) {
        if (single != nullptr) return single;
        uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                             static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
        cx.ApplyToLanes(lanes, 1);
        RFill* f = NewFill();
        f->SetColor(static_cast<uint8_t>(lanes[2]), static_cast<uint8_t>(lanes[1]), static_cast<uint8_t>(lanes[0]),
                    static_cast<uint8_t>(lanes[3]));
        return f;
    }
};

// The records of a shape character through the matrix: fills toggled along their edges, lines
// stroked (not for clips) above every fill of the shape.
bool AddShape(Builder* b, const SCharacter* ch, const GeomMatrix& m, const ColorTransform& cx) {
    ScriptPlayer* movie = ch->player;
    if (movie == nullptr || ch->data == nullptr) return false;
    // Positions count from the character's data: a morph's shape at a ratio has bytes of its own.
    const uint8_t* base = ch->data;
    SShapeParser shape;
    // Points go through the matrix here: it may hold float terms, which the parser does not map.
    shape.Init(movie, b->object->GetCorePlayer(), base, 0, ch->dataLength, nullptr);
    if (!shape.ReadStyles(ch->tagCode)) return false;
    DisplayList* display = b->object->GetDisplayList();
    ShapeEdgeCollector fills;
    fills.Init(b->object->GetCorePlayer(), display, b->edges);
    SStroker stroker;
    const bool withLines = b->mode != EdgeMode::kClip;
    stroker.Init(b->object->GetCorePlayer(), display, &b->strokes, kShapeLineStyle, kShapeMiterLimit, b->aa);
    std::vector<RFill*> fillMap;
    std::vector<RFill*> lineMap;
    // The gradients and bitmaps of the style arrays in use.
    std::vector<FillStyle> styles;
    auto readStyles = [&] {
        const int32_t at = shape.StylesPos();
        styles = ReadFillStyles(base + at, shape.End() - at, ch->tagCode);
    };
    readStyles();
    auto styleFill = [&](const FillStyle& style, uint32_t solid) -> RFill* {
        if (style.kind >= kFillBitmapFirst) {
            // A bitmap that cannot be had leaves the area unpainted.
            const SCharacter* bits = movie->FindCharacter(style.bitmapId);
            SBitmap* bitmap = bits != nullptr && bits->type == SCharacter::kBitmapObject ? bits->bitmap.get() : nullptr;
            return b->BitmapFill(style, bitmap, m, cx);
        }
        return style.kind != kFillSolid ? b->GradientFill(style, m, cx) : b->SolidFill(solid, cx);
    };
    auto fillFor = [&](int32_t index) -> RFill* {
        if (index <= 0 || index > static_cast<int32_t>(fillMap.size())) return nullptr;
        RFill*& f = fillMap[static_cast<size_t>(index - 1)];
        if (f != nullptr) return f;
        const size_t i = static_cast<size_t>(index - 1);
        f = i < styles.size() ? styleFill(styles[i], shape.FillColor(index - 1))
                              : b->SolidFill(shape.FillColor(index - 1), cx);
        return f;
    };
    // Fills are made before lines: every fill of a style array lies below its lines.
    auto mapStyles = [&] {
        fillMap.assign(static_cast<size_t>(shape.FillCount()), nullptr);
        lineMap.assign(static_cast<size_t>(shape.LineCount()), nullptr);
        for (int32_t i = 1; i <= shape.FillCount(); ++i) fillFor(i);
    };
    auto lineFor = [&](int32_t index) -> RFill* {
        if (index <= 0 || index > static_cast<int32_t>(lineMap.size())) return nullptr;
        RFill*& f = lineMap[static_cast<size_t>(index - 1)];
        if (f != nullptr) return f;
        // A line of the newer kind may stroke with any fill style.
        FillStyle style;
        SParser p;
        const int32_t at = shape.LineFillPos(index - 1);
        if (at >= 0) p.Attach(base, at, shape.End() - at);
        if (at >= 0 && ReadFillStyle(&p, true, &style))
            f = styleFill(style, shape.LineColor(index - 1));
        else
            f = b->SolidFill(shape.LineColor(index - 1), cx);
        return f;
    };
    mapStyles();
    SPOINT pen;
    b->Point(m, SPOINT{0, 0}, &pen);
    // The fills' edges keep the points' precision below the sample grid.
    const FineMapping fine(m, b->slices);
    FinePoint finePen = fine.Map(0, 0);
    // The newest shape tag may fill by the non-zero rule.
    const bool nonZero = ch->tagCode == kTagDefineShape4 && (ch->shapeFlags & kShape4FillWindingRule) != 0;
    bool stroking = false, fineStroke = false;
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) {
            if (stroking && (result & (kShapeStateMoveTo | kShapeStateLineStyle | kShapeStateNewStyles))) {
                stroker.EndStroke();
                stroking = false;
            }
            if (result & kShapeStateNewStyles) {
                readStyles();
                mapStyles();
            }
            if (result & kShapeStateMoveTo) {
                b->Point(m, SPOINT{shape.PenX(), shape.PenY()}, &pen);
                finePen = fine.Map(shape.PenX(), shape.PenY());
            }
            continue;
        }
        SPOINT to;
        QuadCurve q;
        if (b->slices != nullptr) {
            b->Point(m, SPOINT{edge.anchorX, edge.anchorY}, &to);
            SPOINT control;
            b->Point(m, SPOINT{edge.controlX, edge.controlY}, &control);
            if (edge.curved)
                QuadCurve::Set(&q, pen, control, to);
            else
                QuadCurve::SetLine(&q, pen, to);
        } else {
            MapShapeEdge(m, pen, edge, &q, &to);
        }
        fills.SetFills(fillFor(shape.Fill0()), fillFor(shape.Fill1()), nonZero);
        const FinePoint fineTo = fine.Map(edge.anchorX, edge.anchorY);
        const FinePoint fineControl = edge.curved ? fine.Map(edge.controlX, edge.controlY) : FinePoint{};
        QuadCurve fq;
        const bool fined = fine.Curve(finePen, fineControl, fineTo, edge.curved, &fq);
        if (fined)
            fills.AddCurve(fq, REdge::kFineBits);
        else
            fills.AddCurve(q);
        if (withLines && shape.Line() != 0) {
            RFill* line = lineFor(shape.Line());
            if (!stroking && line != nullptr) {
                const int32_t i = shape.Line() - 1;
                if (ch->tagCode == kTagDefineShape4)
                    stroker.Init(b->object->GetCorePlayer(), display, &b->strokes,
                                 Shape4StrokeStyle(shape.LineFlags(i)), shape.LineMiterLimit(i), b->aa);
                // A stroke keeps its points' and its width's precision below the sample grid
                // where the shape's box and the stroke's reach stay well inside fine units.
                const double fineWidth = fine.Width(shape.LineWidth(i));
                const double miter =
                    std::max(1.0, (ch->tagCode == kTagDefineShape4 ? shape.LineMiterLimit(i) : 0) / 256.0);
                fineStroke = fine.Holds(ch->bounds, fineWidth * miter);
                if (fineStroke) {
                    stroker.BeginStroke(static_cast<int32_t>(std::lrint(fineWidth)), line, REdge::kFineBits);
                } else {
                    const int32_t width = b->slices != nullptr ? b->slices->StrokeWidth(shape.LineWidth(i))
                                                               : GeomMatrix::TransformLength(m, shape.LineWidth(i));
                    stroker.BeginStroke(width, line);
                }
                stroking = true;
            }
            // A point beyond the shape's box is held inside the fine range.
            if (stroking && fineStroke && !fined)
                FineMapping::Curve(finePen, fineControl, fineTo, edge.curved, &fq, true);
            if (stroking) stroker.AddCurve(fineStroke ? fq : q);
        }
        pen = to;
        finePen = fineTo;
    }
    if (stroking) stroker.EndStroke();
    return !shape.Failed();
}

// Skips one filter record of a button record's filter list; false when the kind is unknown.
bool SkipFilter(SParser* p) {
    constexpr int32_t kShadowTail = 4 + 4 + 4 + 4 + 2 + 1;  // sizes, angle, distance, strength, flags
    switch (p->GetByte()) {
    case kFilterDropShadow: p->SkipBytes(4 + kShadowTail); return true;
    case kFilterBlur: p->SkipBytes(4 + 4 + 1); return true;
    case kFilterGlow: p->SkipBytes(4 + 4 + 4 + 2 + 1); return true;
    case kFilterBevel: p->SkipBytes(4 + 4 + kShadowTail); return true;
    case kFilterGradientGlow:
    case kFilterGradientBevel: {
        const int32_t stops = p->GetByte();
        p->SkipBytes(stops * 5 + kShadowTail);
        return true;
    }
    case kFilterConvolution: {
        const int32_t x = p->GetByte();
        const int32_t y = p->GetByte();
        p->SkipBytes(4 + 4 + x * y * 4 + 4 + 1);
        return true;
    }
    case kFilterColorMatrix: p->SkipBytes(20 * 4); return true;
    default: return false;
    }
}

}  // namespace

bool SetBitmapFill(RFill* fill, SBitmap* bitmap, const GeomMatrix& style, const GeomMatrix& m, int32_t aa, bool clipped,
                   bool smoothed, const ColorTransform& cx) {
    if (bitmap == nullptr || bitmap->GetWidth() <= 0) return false;
    StyleInverse inv;
    if (!InvertStyleMapping(style, m, aa, &inv)) return false;
    BitmapFillData* data = fill->SetBitmap(bitmap, clipped, smoothed, cx.IsIdentity() ? nullptr : &cx);
    auto fixed = [](double v) {
        return static_cast<int32_t>(std::clamp(std::llround(v * 65536), -0x7FFFFFFFLL, 0x7FFFFFFFLL));
    };
    data->inverse.kind = GeomMatrix::kFixed;
    data->inverse.a = fixed(inv.a), data->inverse.b = fixed(inv.b);
    data->inverse.c = fixed(inv.c), data->inverse.d = fixed(inv.d);
    data->inverse.tx = fixed(inv.tx), data->inverse.ty = fixed(inv.ty);
    return true;
}

bool ForEachButtonRecord(
    const SCharacter* button, uint8_t states,
    const std::function<void(const SCharacter*, const GeomMatrix&, const ColorTransform&)>& visit) {
    return ForEachButtonRecordWithFields(
        button, states, [&](const SCharacter* ch, const GeomMatrix& m, const ButtonRecordFields& fields) {
            visit(ch, m, ColorTransform::FromRecord(fields.cxform));
        });
}

uint8_t ShownButtonRecords(const SObject* button) {
    switch (button->m_recordState) {
    case DisplayList::kButtonOver:
    case DisplayList::kButtonOutDown: return kButtonStateOver;
    case DisplayList::kButtonDown: return kButtonStateDown;
    default: return kButtonStateUp;
    }
}

bool ButtonRecordFields::HasEffects() const {
    // A list without filters draws as none; blend modes 0 and 1 are the normal one.
    return (filterList != nullptr && filterListLength > 0 && filterList[0] != 0) || blendMode > 1;
}

bool ForEachButtonRecordWithFields(
    const SCharacter* button, uint8_t states,
    const std::function<void(const SCharacter*, const GeomMatrix&, const ButtonRecordFields&)>& visit) {
    ScriptPlayer* movie = button->player;
    if (movie == nullptr || button->data == nullptr) return false;
    SParser p;
    p.Attach(button->data, 0, button->dataLength);
    // The older button has no condition offset, colour transforms, filters or blend modes.
    const bool older = button->tagCode == kTagDefineButton;
    // Filters and blend modes follow their flags from version 8 on; before it the bits mean nothing.
    const bool effects = movie->Version() >= kButtonEffectsVersion;
    if (!older) p.GetWord();  // the offset to the conditions
    for (uint8_t flags = p.GetByte(); flags != 0 && !p.Failed(); flags = p.GetByte()) {
        ButtonRecordFields fields;
        if (older) flags &= kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
        const int32_t id = p.GetWord();
        fields.depth = p.GetWord();  // the records come in depth order
        GeomMatrix m;
        p.GetMatrix(&m);
        if (!older) p.GetColorTransform(&fields.cxform, true);
        if (effects && (flags & kButtonHasFilterList)) {
            const int32_t start = p.Pos();
            const int32_t count = p.GetByte();
            for (int32_t i = 0; i < count && !p.Failed(); ++i) {
                if (!SkipFilter(&p)) return false;
            }
            if (!p.Failed()) {
                fields.filterList = button->data + start;
                fields.filterListLength = p.Pos() - start;
            }
        }
        if (effects && (flags & kButtonHasBlendMode)) fields.blendMode = p.GetByte();
        if (p.Failed()) return false;
        if (!(flags & states)) continue;
        const SCharacter* ch = movie->FindCharacter(id);
        if (ch != nullptr && ch->type == SCharacter::kShape) visit(ch, m, fields);
    }
    return !p.Failed();
}

namespace {

// Where a perspective fill samples a device pixel.
constexpr float kDevicePixelCentre = 0.5f;

// A button's records of the state, each a shape through its own matrix and colour transform.
void AddButton(Builder* b, const SCharacter* button, uint8_t state, const GeomMatrix& m, const ColorTransform& cx) {
    // Records with filters or blend modes draw one by one through objects of their own.
    if (state != kButtonStateHitTest && b->object->m_recordObjects != nullptr && b->object->m_bottomChild == nullptr)
        return;
    ForEachButtonRecord(button, state, [&](const SCharacter* ch, const GeomMatrix& rm, const ColorTransform& rcx) {
        ColorTransform total;
        ColorTransform::Concat(&total, cx, rcx);
        AddShape(b, ch, ThenMatrix(rm, m), total);
    });
}

// The width of a drawing's line style in device units, by its scale mode.
int32_t DrawingStrokeWidth(int32_t widthTwips, uint16_t lineFlags, const GeomMatrix& m, int32_t aa) {
    switch (lineFlags & DrawingCommandList::kScaleModeMask) {
    case 0x2:
    case 0x4: {
        SPOINT v;
        GeomMatrix::TransformVector(m, SPOINT{widthTwips, widthTwips}, &v);
        return std::max((lineFlags & DrawingCommandList::kScaleModeMask) == 0x2 ? v.x : v.y, 1);
    }
    case DrawingCommandList::kScaleModeMask: return std::max(widthTwips * aa / 20, 1);
    default: return GeomMatrix::TransformLength(m, widthTwips);
    }
}

// DrawingStrokeWidth in fine units (REdge::kFineBits below the sample grid).
double FineDrawingStrokeWidth(int32_t widthTwips, uint16_t lineFlags, const FineMapping& fine, int32_t aa) {
    constexpr double kSample = 1 << REdge::kFineBits;
    // Through a grid the corners' scale sets the width, whatever the scale mode.
    if (fine.Sliced()) return widthTwips > 0 ? std::max(fine.Width(widthTwips), kSample) : 0;
    switch (lineFlags & DrawingCommandList::kScaleModeMask) {
    case 0x2:
    case 0x4: {
        const FinePoint v = fine.Vector(widthTwips);
        return std::max((lineFlags & DrawingCommandList::kScaleModeMask) == 0x2 ? v.x : v.y, kSample);
    }
    case DrawingCommandList::kScaleModeMask: return std::max(widthTwips * aa / 20.0 * kSample, kSample);
    default: {
        const double w = fine.Width(widthTwips);
        return widthTwips > 0 ? std::max(w, kSample) : 0;
    }
    }
}

// The drawing API's commands of the object through the matrix: fills open between a fill command
// and the next (even-odd, or by the path's rule), strokes along every segment drawn while a line
// style is in force. One walk of one command list; each command kind is a step of its own.
class DrawingWalk {
public:
    DrawingWalk(Builder* b, const DrawingCommandList& list, const GeomMatrix& m, const ColorTransform& cx)
        : b(b), list(list), m(m), cx(cx), player(b->object->GetCorePlayer()), display(b->object->GetDisplayList()),
          fine(m, b->slices),
          // Older content skips a path's cubic commands together with their three pairs.
          cubicPaths(b->object->GetDwzVersion() >= 13) {
        fillEdges.Init(player, display, b->edges);
        stroker.Init(player, display, &b->strokes, 0, 0, b->aa);
        b->Point(m, SPOINT{0, 0}, &pen);
        finePen = fine.Map(0, 0);
    }

    void Run() {
        list.ForEach([this](const DrawingCommandList::Command& c) {
            Step(c);
            return true;
        });
        CloseFill();
        EndStroke();
    }

private:
    // Where the triangles of a mesh take their corners and texture coordinates.
    struct Mesh {
        const PathArray<float>& vertices;
        const PathArray<float>& texture;
        uint32_t vFirst = 0;
        uint32_t tFirst = 0;
        uint32_t perVertex = 0;  // texture values a vertex: 0, 2 (u, v) or 3 (u, v, t)
    };

    static uint32_t Rgba(uint32_t rgb, uint32_t alpha16) {
        return static_cast<uint32_t>(alpha16 / 100) << 24 | (rgb & 0xFFFFFF);
    }

    void Step(const DrawingCommandList::Command& c) {
        switch (c.kind) {
        case DrawingCommandList::kBeginFill:
        case DrawingCommandList::kBeginGradientFill: BeginFill(c); break;
        case DrawingCommandList::kBeginBitmapFill: BeginBitmapFill(c); break;
        case DrawingCommandList::kBeginShaderFill: BeginShaderFill(c); break;
        case DrawingCommandList::kMoveTo:
            CloseFill();
            EndStroke();
            if (!c.flagA) MovePen(SPOINT{c.I(0), c.I(1)});
            break;
        case DrawingCommandList::kLineTo: AddDrawingSegment(nullptr, SPOINT{c.I(0), c.I(1)}, c.flagB != 0); break;
        case DrawingCommandList::kCurveTo: {
            const SPOINT control{c.I(0), c.I(1)};
            AddDrawingSegment(&control, SPOINT{c.I(2), c.I(3)}, true);
            break;
        }
        case DrawingCommandList::kCubicCurveTo:
            AddDrawingCubic(SPOINT{c.I(0), c.I(1)}, SPOINT{c.I(2), c.I(3)}, SPOINT{c.I(4), c.I(5)});
            break;
        case DrawingCommandList::kLineStyle: LineStyle(c); break;
        case DrawingCommandList::kEndFill:
            CloseFill();
            OpenFill(nullptr, false);
            // Paths and meshes after it are not filled.
            fillPaint = nullptr;
            makeFillPaint = nullptr;
            fillBitmap = nullptr;
            break;
        case DrawingCommandList::kDrawPath: DrawPath(c); break;
        case DrawingCommandList::kDrawTriangles: DrawTriangles(c); break;
        default: break;
        }
    }

    // A new subpath at the point (before the matrix).
    void MovePen(const SPOINT& p) {
        at = start = p;
        b->Point(m, at, &pen);
        finePen = fine.Map(at.x, at.y);
    }

    void EndStroke() {
        if (stroking) stroker.EndStroke();
        stroking = false;
    }

    void AddDrawingSegment(const SPOINT* control, const SPOINT& to, bool advance) {
        SPOINT end;
        b->Point(m, to, &end);
        QuadCurve q;
        if (control != nullptr) {
            SPOINT c;
            b->Point(m, *control, &c);
            QuadCurve::Set(&q, pen, c, end);
        } else {
            QuadCurve::SetLine(&q, pen, end);
        }
        const FinePoint fineEnd = fine.Map(to.x, to.y);
        const FinePoint fineControl = control != nullptr ? fine.Map(control->x, control->y) : FinePoint{};
        QuadCurve fq;
        const bool fined = fine.Curve(finePen, fineControl, fineEnd, control != nullptr, &fq);
        if (lineActive && linePaint != nullptr && b->mode != EdgeMode::kClip) {
            if (!stroking) {
                if (b->single == nullptr && makeLinePaint && linePaint != b->set->fills.back().get())
                    linePaint = makeLinePaint();
                stroker.Init(player, display, &b->strokes, static_cast<uint16_t>(lineFlags & ~0x8u), miter, b->aa);
                // Fine units while the drawing's box and the stroke's reach stay well inside them.
                const double reach = fineWidth * std::max(1.0, miter / 256.0);
                fineStroke = fine.Holds(list.GeometryBounds(), reach);
                if (fineStroke)
                    stroker.BeginStroke(static_cast<int32_t>(std::lrint(fineWidth)),
                                        b->single != nullptr ? b->single : linePaint, REdge::kFineBits);
                else
                    stroker.BeginStroke(width, b->single != nullptr ? b->single : linePaint);
                stroking = true;
            }
            // A point beyond the box is held inside the fine range.
            if (fineStroke && !fined) FineMapping::Curve(finePen, fineControl, fineEnd, control != nullptr, &fq, true);
            stroker.AddCurve(fineStroke ? fq : q);
        }
        if (fill != nullptr) {
            if (fined)
                fillEdges.AddCurve(fq, REdge::kFineBits);
            else
                fillEdges.AddCurve(q);
        }
        if (advance || control != nullptr) pen = end, at = to, finePen = fineEnd;
    }

    // An open fill's contour is closed back to its start.
    void CloseFill() {
        if (fill == nullptr || (at.x == start.x && at.y == start.y)) return;
        const bool line = lineActive;
        lineActive = false;
        AddDrawingSegment(nullptr, start, true);
        lineActive = line;
    }

    void OpenFill(RFill* f, bool winding) {
        fill = f;
        if (f == nullptr) return;
        if (winding) {
            fillEdges.SetFill(f);
        } else {
            fillEdges.SetFills(f, nullptr);
        }
    }

    void AddDrawingCubic(const SPOINT& c1, const SPOINT& c2, const SPOINT& to) {
        CubicSubdivision buffer;
        buffer.Reset(m);
        const GeomPointF p[4] = {GeomPointF{static_cast<float>(at.x), static_cast<float>(at.y)},
                                 GeomPointF{static_cast<float>(c1.x), static_cast<float>(c1.y)},
                                 GeomPointF{static_cast<float>(c2.x), static_cast<float>(c2.y)},
                                 GeomPointF{static_cast<float>(to.x), static_cast<float>(to.y)}};
        SubdivideCubic(p, 0, static_cast<float>(b->aa), &buffer);
        // Points far off (a path's data may be anything) are kept to the integer range.
        auto whole = [](float v) {
            return std::isfinite(v)
                       ? static_cast<int32_t>(std::clamp<double>(std::nearbyint(v), -2147483647.0, 2147483647.0))
                       : 0;
        };
        for (int32_t i = 0; i + 1 < buffer.count; i += 2) {
            const SPOINT c{whole(buffer.points[i].x), whole(buffer.points[i].y)};
            const SPOINT a{whole(buffer.points[i + 1].x), whole(buffer.points[i + 1].y)};
            AddDrawingSegment(&c, a, true);
        }
        at = to;
    }

    // A bitmap or shader style (paint, and make to paint again): a line style strokes with it the
    // lines after the line style it follows; else it opens the fill. True when it opened a fill.
    bool TakeStyle(RFill* paint, std::function<RFill*()> make, bool isLineStyle) {
        if (isLineStyle) {
            EndStroke();
            if (lineActive) {
                makeLinePaint = std::move(make);
                linePaint = paint;
            }
            return false;
        }
        CloseFill();
        OpenFill(nullptr, false);
        fillPaint = paint;
        makeFillPaint = nullptr;
        if (paint != nullptr) {
            makeFillPaint = std::move(make);
            OpenFill(paint, false);
        }
        // The fill's contour starts at the pen, not where an open line before it started.
        start = at;
        return true;
    }

    void BeginFill(const DrawingCommandList::Command& c) {
        const bool gradient = c.kind == DrawingCommandList::kBeginGradientFill;
        const bool noFill = (c.U(0) & 0xFF) != 0;
        if (gradient && ((c.U(0) >> 8) & 0xFF) != 0) {
            // The line style before it strokes with the gradient.
            EndStroke();
            if (lineActive && !noFill) {
                makeLinePaint = [b = b, style = DrawingGradientStyle(c), &m = m, &cx = cx] {
                    return b->GradientFill(style, m, cx, true);
                };
                linePaint = makeLinePaint();
            }
            return;
        }
        CloseFill();
        OpenFill(nullptr, false);
        fillPaint = nullptr;
        makeFillPaint = nullptr;
        fillBitmap = nullptr;
        if (noFill) return;
        if (gradient) {
            makeFillPaint = [b = b, style = DrawingGradientStyle(c), &m = m, &cx = cx] {
                return b->GradientFill(style, m, cx, true);
            };
        } else {
            makeFillPaint = [b = b, colour = Rgba(c.U(1), c.U(0) >> 16), &cx = cx] { return b->SolidFill(colour, cx); };
        }
        fillPaint = makeFillPaint();
        OpenFill(fillPaint, false);
        // The fill's contour starts at the pen, not where an open line before it started.
        start = at;
    }

    void BeginBitmapFill(const DrawingCommandList::Command& c) {
        const uint32_t flags = c.U(4);
        auto* source = static_cast<DrawingBitmap*>(const_cast<void*>(c.Pointer(0)));
        FillStyle style;
        style.kind = static_cast<uint8_t>(kFillBitmapFirst | ((flags & DrawingCommandList::kBitmapClipped) ? 1 : 0) |
                                          ((flags & DrawingCommandList::kBitmapSmoothed) ? 0 : 2));
        style.matrix = *static_cast<const GeomMatrix*>(c.Pointer(2));
        SBitmap* bitmap = source != nullptr ? source->Bitmap() : nullptr;
        RFill* paint = b->BitmapFill(style, bitmap, m, cx);
        if (!TakeStyle(
                paint, [b = b, style, bitmap, &m = m, &cx = cx] { return b->BitmapFill(style, bitmap, m, cx); },
                (flags & DrawingCommandList::kBitmapLineStyle) != 0))
            return;
        fillBitmap = paint != nullptr ? bitmap : nullptr;
        fillBitmapFlags = flags;
    }

    void BeginShaderFill(const DrawingCommandList::Command& c) {
        auto* shader = static_cast<DrawingShader*>(const_cast<void*>(c.Pointer(0)));
        ShaderInterpreter* instances = shader != nullptr ? shader->Instances() : nullptr;
        const GeomMatrix style = *static_cast<const GeomMatrix*>(c.Pointer(2));
        RFill* paint = b->ShaderFill(style, instances, m, cx);
        if (TakeStyle(
                paint, [b = b, style, instances, &m = m, &cx = cx] { return b->ShaderFill(style, instances, m, cx); },
                (c.U(4) & DrawingCommandList::kBitmapLineStyle) != 0))
            fillBitmap = nullptr;
    }

    void LineStyle(const DrawingCommandList::Command& c) {
        EndStroke();
        lineActive = c.flagA == 0;
        linePaint = nullptr;
        makeLinePaint = nullptr;
        if (!lineActive) return;
        lineFlags = static_cast<uint16_t>(c.U(0) >> 16);
        miter = static_cast<uint16_t>(c.U(0) & 0xFFFF);
        // Through a grid the corners' scale sets the width, whatever the scale mode.
        width = b->slices != nullptr ? b->slices->StrokeWidth(static_cast<int32_t>(c.U(1) & 0xFFFF))
                                     : DrawingStrokeWidth(static_cast<int32_t>(c.U(1) & 0xFFFF), lineFlags, m, b->aa);
        fineWidth = FineDrawingStrokeWidth(static_cast<int32_t>(c.U(1) & 0xFFFF), lineFlags, fine, b->aa);
        makeLinePaint = [b = b, colour = Rgba(c.U(2), c.U(1) >> 16), &cx = cx] { return b->SolidFill(colour, cx); };
        linePaint = makeLinePaint();
    }

    void DrawPath(const DrawingCommandList::Command& c) {
        // The path fills by its own rule with a copy of the open fill's paint.
        RFill* before = fill;
        if (fillPaint != nullptr) {
            RFill* own = b->single != nullptr ? b->single : (makeFillPaint ? makeFillPaint() : nullptr);
            if (own != nullptr) OpenFill(own, c.U(4) == DrawingCommandList::kWindingNonZero);
        }
        const PathArray<int32_t>& codes = list.PathCommands();
        const PathArray<float>& data = list.PathData();
        PathPointReader reader(data, c.U(2), c.U(3));
        // An unknown command or a command short of its coordinates closes the subpath, puts the
        // pen at the origin and ends the walk.
        bool walking = true;
        for (uint32_t i = c.U(0); walking && i < c.U(1) && i < codes.size(); ++i) {
            SPOINT p, q, r;
            switch (codes[i]) {
            case DrawingCommandList::kPathWideMoveTo:
            case DrawingCommandList::kPathMoveTo:
                walking = (codes[i] != DrawingCommandList::kPathWideMoveTo || reader.Next(&p)) && reader.Next(&p);
                if (!walking) break;
                CloseFill();
                EndStroke();
                MovePen(p);
                break;
            case DrawingCommandList::kPathWideLineTo:
            case DrawingCommandList::kPathLineTo:
                walking = (codes[i] != DrawingCommandList::kPathWideLineTo || reader.Next(&p)) && reader.Next(&p);
                if (walking) AddDrawingSegment(nullptr, p, true);
                break;
            case DrawingCommandList::kPathCurveTo:
                walking = reader.Next(&p) && reader.Next(&q);
                if (walking) AddDrawingSegment(&p, q, true);
                break;
            case DrawingCommandList::kPathCubicCurveTo:
                walking = reader.Next(&p) && reader.Next(&q) && reader.Next(&r);
                if (walking && cubicPaths) AddDrawingCubic(p, q, r);
                break;
            default: walking = false; break;
            }
        }
        if (!walking) {
            CloseFill();
            EndStroke();
            MovePen(SPOINT{0, 0});
        }
        OpenFill(before, false);
    }

    // With (u, v, t) the triangle's fill follows the perspective t gives, across the corners in
    // device pixels.
    RFill* PerspectiveTriangleFill(const Mesh& mesh, const uint32_t corner[3]) {
        double device[3][2], uvt[3][3];
        const double ma = m.GetA(), mb = m.GetB(), mc = m.GetC(), md = m.GetD();
        for (int32_t k = 0; k < 3; ++k) {
            const size_t t = mesh.tFirst + static_cast<size_t>(mesh.perVertex) * corner[k];
            if (t + 2 >= mesh.texture.size()) return nullptr;
            for (int32_t i = 0; i < 3; ++i) uvt[k][i] = mesh.texture[t + i];
            const double px = mesh.vertices[mesh.vFirst + 2 * corner[k]];
            const double py = mesh.vertices[mesh.vFirst + 2 * corner[k] + 1];
            device[k][0] = (ma * px + mc * py + m.tx) / b->aa;
            device[k][1] = (mb * px + md * py + m.ty) / b->aa;
        }
        float mapping[9];
        if (!PerspectiveTriangleMapping(device, uvt, fillBitmap->GetWidth(), fillBitmap->GetHeight(), mapping))
            return nullptr;
        RFill* f = b->NewFill();
        PerspectiveBitmapFillData* data = f->SetPerspectiveBitmap(
            fillBitmap, mapping, (fillBitmapFlags & DrawingCommandList::kBitmapClipped) != 0,
            (fillBitmapFlags & DrawingCommandList::kBitmapSmoothed) != 0, cx.IsIdentity() ? nullptr : &cx);
        data->offsetX = data->offsetY = kDevicePixelCentre;
        return f;
    }

    // The triangle's own bitmap fill from (u, v): the affine map that takes its corners' (u, v)
    // in the bitmap (0 to 1 across it) to the corners (twips).
    RFill* TexturedTriangleFill(const Mesh& mesh, const uint32_t corner[3]) {
        if (mesh.perVertex == 3) return PerspectiveTriangleFill(mesh, corner);
        double s[3][2], p[3][2];
        for (int32_t k = 0; k < 3; ++k) {
            const size_t t = mesh.tFirst + static_cast<size_t>(mesh.perVertex) * corner[k];
            if (t + 1 >= mesh.texture.size()) return nullptr;
            s[k][0] = static_cast<double>(mesh.texture[t]) * fillBitmap->GetWidth();
            s[k][1] = static_cast<double>(mesh.texture[t + 1]) * fillBitmap->GetHeight();
            p[k][0] = mesh.vertices[mesh.vFirst + 2 * corner[k]];
            p[k][1] = mesh.vertices[mesh.vFirst + 2 * corner[k] + 1];
        }
        const double s00 = s[1][0] - s[0][0], s01 = s[2][0] - s[0][0];
        const double s10 = s[1][1] - s[0][1], s11 = s[2][1] - s[0][1];
        const double det = s00 * s11 - s01 * s10;
        if (!std::isfinite(det) || std::abs(det) < 1e-12) return nullptr;
        const double p00 = p[1][0] - p[0][0], p01 = p[2][0] - p[0][0];
        const double p10 = p[1][1] - p[0][1], p11 = p[2][1] - p[0][1];
        const double a = (p00 * s11 - p01 * s10) / det, c2 = (p01 * s00 - p00 * s01) / det;
        const double bb = (p10 * s11 - p11 * s10) / det, d = (p11 * s00 - p10 * s01) / det;
        const double tx = p[0][0] - (a * s[0][0] + c2 * s[0][1]);
        const double ty = p[0][1] - (bb * s[0][0] + d * s[0][1]);
        if (!std::isfinite(a + bb + c2 + d + tx + ty)) return nullptr;
        auto whole = [](double v) {
            return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0));
        };
        FillStyle style;
        style.kind =
            static_cast<uint8_t>(kFillBitmapFirst | ((fillBitmapFlags & DrawingCommandList::kBitmapClipped) ? 1 : 0) |
                                 ((fillBitmapFlags & DrawingCommandList::kBitmapSmoothed) ? 0 : 2));
        style.matrix.kind = GeomMatrix::kFloat;
        style.matrix.Set(a, bb, c2, d, whole(tx), whole(ty));
        return b->BitmapFill(style, fillBitmap, m, cx);
    }

    // True when culling drops the triangle: it turns against the culling's sense on the device.
    bool Culled(int32_t culling, const SPOINT& p0, const SPOINT& p1, const SPOINT& p2) const {
        if (culling == 0) return false;
        SPOINT d0, d1, d2;
        GeomMatrix::TransformPoint(m, p0, &d0);
        GeomMatrix::TransformPoint(m, p1, &d1);
        GeomMatrix::TransformPoint(m, p2, &d2);
        const double turn =
            (double(d2.y) - d1.y) * (double(d1.x) - d0.x) - (double(d1.y) - d0.y) * (double(d2.x) - d1.x);
        return !(turn * culling < 0);
    }

    void DrawTriangles(const DrawingCommandList::Command& c) {
        CloseFill();
        EndStroke();
        const PathArray<float>& vertices = list.PathData();
        const PathArray<int32_t>& indices = list.PathCommands();
        const uint32_t vFirst = c.U(0);
        const uint32_t vEnd = std::min<uint32_t>(c.U(1), static_cast<uint32_t>(vertices.size()));
        const uint32_t iFirst = c.U(2);
        const uint32_t iEnd = std::min<uint32_t>(c.U(3), static_cast<uint32_t>(indices.size()));
        const uint32_t textureCount = c.U(5) - c.U(4);
        if (vFirst >= vEnd || iFirst > iEnd) return;
        const uint32_t vertexCount = (vEnd - vFirst) / 2;
        // Texture coordinates ask for a bitmap fill; under any other fill the mesh draws nothing.
        // A length that fits neither layout is ignored.
        const bool textured = fillPaint != nullptr && textureCount > 0 &&
                              (textureCount == vertexCount * 2 || textureCount == vertexCount * 3);
        if (textured && fillBitmap == nullptr) return;
        const Mesh mesh{vertices, list.PathTexture(), vFirst, c.U(4), textured ? textureCount / vertexCount : 0};
        const uint32_t triangles = iEnd > iFirst ? (iEnd - iFirst) / 3 : (vEnd - vFirst) / 6;
        const int32_t culling = c.I(6);
        RFill* before = fill;
        const SPOINT penBefore = pen, atBefore = at, startBefore = start;
        const FinePoint finePenBefore = finePen;
        // The mesh fills by the open fill itself, so the strokes stay above it.
        RFill* meshFill = fillPaint != nullptr ? (b->single != nullptr ? b->single : fillPaint) : nullptr;
        auto vertex = [&](uint32_t i) {
            return SPOINT{static_cast<int32_t>(std::lround(vertices[vFirst + 2 * i])),
                          static_cast<int32_t>(std::lround(vertices[vFirst + 2 * i + 1]))};
        };
        for (uint32_t t = 0; t < triangles; ++t) {
            uint32_t corner[3] = {3 * t, 3 * t + 1, 3 * t + 2};
            bool inRange = true;
            if (iEnd > iFirst) {
                for (uint32_t k = 0; k < 3; ++k) {
                    const int32_t index = indices[iFirst + 3 * t + k];
                    inRange = inRange && index >= 0 && static_cast<uint32_t>(index) < vertexCount;
                    corner[k] = static_cast<uint32_t>(index);
                }
            }
            if (!inRange) break;  // a bad index ends the mesh
            const SPOINT p0 = vertex(corner[0]), p1 = vertex(corner[1]), p2 = vertex(corner[2]);
            if (Culled(culling, p0, p1, p2)) continue;
            RFill* triangleFill = meshFill;
            if (textured && b->single == nullptr) {
                triangleFill = TexturedTriangleFill(mesh, corner);
                if (triangleFill == nullptr) continue;  // a degenerate mapping shows nothing
            }
            OpenFill(triangleFill, false);
            MovePen(p0);
            AddDrawingSegment(nullptr, p1, true);
            AddDrawingSegment(nullptr, p2, true);
            AddDrawingSegment(nullptr, p0, true);
            EndStroke();
        }
        OpenFill(before, false);
        pen = penBefore, at = atBefore, start = startBefore, finePen = finePenBefore;
    }

    Builder* const b;
    const DrawingCommandList& list;
    const GeomMatrix& m;
    const ColorTransform& cx;
    CorePlayer* const player;
    DisplayList* const display;
    ShapeEdgeCollector fillEdges;
    SStroker stroker;
    RFill* fill = nullptr;  // the open fill
    RFill* linePaint = nullptr;
    // Makes the line style's paint again: a stroke that begins after a fill was made strokes with
    // a paint newer than that fill, so it lies above it (a line style set before its fill).
    std::function<RFill*()> makeLinePaint;
    bool stroking = false;
    bool fineStroke = false;  // the stroke's outline is made in fine units
    bool lineActive = false;
    int32_t width = 0;
    double fineWidth = 0;
    uint16_t lineFlags = 0;
    uint16_t miter = 0;
    SPOINT pen;
    // The fills' edges keep the points' precision below the sample grid.
    const FineMapping fine;
    FinePoint finePen;
    SPOINT start{0, 0};          // the subpath's start before the matrix
    SPOINT at{0, 0};             // the pen before the matrix
    RFill* fillPaint = nullptr;  // the fill of the last fill command, for paths
    // Makes the last fill command's paint again: a path fills by its own rule with a paint of its own.
    std::function<RFill*()> makeFillPaint;
    // The bitmap and flags of the last fill command when it was a bitmap fill, for textured meshes.
    SBitmap* fillBitmap = nullptr;
    uint32_t fillBitmapFlags = 0;
    const bool cubicPaths;
};

void AddDrawing(Builder* b, const DrawingCommandList& list, const GeomMatrix& m, const ColorTransform& cx) {
    DrawingWalk(b, list, m, cx).Run();
}

// Where the bitmap's pixels meet whole device pixels: the translation rounded to a pixel always
// (mode 1), or only while one bitmap pixel covers one device pixel unrotated (mode 2).
}  // namespace

void SnapToPixels(GeomMatrix* m, uint8_t mode, int32_t aa) {
    constexpr uint8_t kSnapAlways = 1;
    constexpr uint8_t kSnapAuto = 2;
    if ((mode != kSnapAlways && mode != kSnapAuto) || aa <= 0) return;
    if (mode == kSnapAuto) {
        const double unit = aa / 20.0;
        const double tolerance = unit / 1024;
        if (std::abs(m->GetB()) > tolerance || std::abs(m->GetC()) > tolerance ||
            std::abs(m->GetA() - unit) > tolerance || std::abs(m->GetD() - unit) > tolerance)
            return;
    }
    auto snap = [aa](int32_t v) { return static_cast<int32_t>(std::floor(static_cast<double>(v) / aa + 0.5) * aa); };
    m->tx = snap(m->tx);
    m->ty = snap(m->ty);
}

namespace {

// Smoothed where its character asks, or where the object or one above it forces smoothing.
bool BitmapSmoothed(const SObject* object, const SCharacter* ch) {
    if (ch->bitmapSmoothing) return true;
    for (const SObject* o = object; o != nullptr; o = o->m_parent)
        if (o->m_forceSmoothing) return true;
    return false;
}

// A bitmap shown by a display object: one rectangle over its bounds holding its pixels, twenty
// twips to a pixel, clipped at its edges.
void AddBitmap(Builder* b, const SCharacter* ch, const GeomMatrix& m, const ColorTransform& cx) {
    SBitmap* bitmap = ch->bitmap.get();
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0 || SRECT::IsEmpty(ch->bounds)) return;
    GeomMatrix placed = m;
    SnapToPixels(&placed, ch->pixelSnapping, b->aa);
    RFill* fill = b->single;
    if (fill == nullptr) {
        fill = b->NewFill();
        GeomMatrix pixels;
        GeomMatrix::SetScaleFloat(&pixels, 20, 20);
        if (!SetBitmapFill(fill, bitmap, pixels, placed, b->aa, true, BitmapSmoothed(b->object, ch), cx)) {
            b->set->fills.pop_back();  // a degenerate placement covers nothing
            return;
        }
    }
    REdge* edges = RectangleEdges(placed, ch->bounds, fill);
    if (edges == nullptr) return;
    REdge* last = edges;
    while (last->next != nullptr) last = last->next;
    last->next = *b->edges;
    *b->edges = edges;
}

}  // namespace

// The rectangle's four sides through the matrix as line edges with the fill on their first side,
// the last side first in the list.
void MapShapeEdge(const GeomMatrix& m, const SPOINT& pen, const SShapeEdge& edge, QuadCurve* q, SPOINT* to) {
    GeomMatrix::TransformPoint(m, SPOINT{edge.anchorX, edge.anchorY}, to);
    if (edge.curved) {
        SPOINT control;
        GeomMatrix::TransformPoint(m, SPOINT{edge.controlX, edge.controlY}, &control);
        QuadCurve::Set(q, pen, control, *to);
    } else {
        QuadCurve::SetLine(q, pen, *to);
    }
}

FineMapping::FineMapping(const GeomMatrix& m, const Scale9Slices* slices)
    : m_a(m.GetA()), m_b(m.GetB()), m_c(m.GetC()), m_d(m.GetD()), m_tx(m.tx), m_ty(m.ty), m_slices(slices) {}

FineMapping::FineMapping(const GeomMatrix& first, const GeomMatrix& m) : FineMapping(m) {
    const double a = first.GetA(), b = first.GetB(), c = first.GetC(), d = first.GetD();
    const double tx = m_a * first.tx + m_c * first.ty + m_tx, ty = m_b * first.tx + m_d * first.ty + m_ty;
    const double na = m_a * a + m_c * b, nb = m_b * a + m_d * b, nc = m_a * c + m_c * d, nd = m_b * c + m_d * d;
    m_a = na, m_b = nb, m_c = nc, m_d = nd, m_tx = tx, m_ty = ty;
}

FinePoint FineMapping::Map(int32_t x, int32_t y) const {
    static_assert(kScale == 1 << REdge::kFineBits);
    if (m_slices != nullptr) {
        FinePoint p;
        m_slices->ToDeviceExact(SPOINT{x, y}, &p.x, &p.y);
        return {p.x * kScale, p.y * kScale};
    }
    return {(m_a * x + m_c * y + m_tx) * kScale, (m_b * x + m_d * y + m_ty) * kScale};
}

double FineMapping::Width(int32_t length) const {
    if (m_slices != nullptr) return m_slices->StrokeWidthExact(length) * kScale;
    return length * std::hypot(m_a + m_c, m_b + m_d) * M_SQRT1_2 * kScale;
}

FinePoint FineMapping::Vector(int32_t length) const {
    return {(m_a + m_c) * length * kScale, (m_b + m_d) * length * kScale};
}

bool FineMapping::Holds(const SRECT& r, double reach) const {
    if (SRECT::IsEmpty(r) || !(reach < kLimit / 4)) return false;
    for (const FinePoint& p : {Map(r.xmin, r.ymin), Map(r.xmax, r.ymin), Map(r.xmin, r.ymax), Map(r.xmax, r.ymax)})
        if (!(std::abs(p.x) < kLimit / 4 && std::abs(p.y) < kLimit / 4)) return false;
    return true;
}

bool FineMapping::Curve(const FinePoint& from, const FinePoint& control, const FinePoint& to, bool curved,
                        QuadCurve* out, bool clamped) {
    SPOINT p[3];
    const FinePoint* in[3] = {&from, &control, &to};
    for (int32_t i = 0; i < 3; ++i) {
        if (i == 1 && !curved) continue;
        double x = in[i]->x, y = in[i]->y;
        if (clamped) x = std::clamp(x, -kLimit / 2, kLimit / 2), y = std::clamp(y, -kLimit / 2, kLimit / 2);
        if (!(std::abs(x) < kLimit && std::abs(y) < kLimit)) return false;
        p[i] = {static_cast<int32_t>(std::lrint(x)), static_cast<int32_t>(std::lrint(y))};
    }
    if (curved)
        QuadCurve::Set(out, p[0], p[1], p[2]);
    else
        QuadCurve::SetLine(out, p[0], p[2]);
    return true;
}

REdge* PolygonEdges(const SPOINT* points, int32_t count, RFill* fill) {
    REdge* list = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const SPOINT& from = points[i];
        const SPOINT& to = points[(i + 1) % count];
        const bool up = to.y < from.y;
        const SPOINT& s = up ? to : from;
        const SPOINT& e = up ? from : to;
        if (s.y == e.y) continue;  // level: crossing it changes nothing
        QuadCurve q;
        QuadCurve::SetLine(&q, s, e);
        auto* edge = new REdge;
        edge->anchor1 = q.anchor1;
        edge->control = q.control;
        edge->anchor2 = q.anchor2;
        edge->isLine = QuadCurve::Flatness(q) < 2 ? 1 : 0;
        edge->dir = static_cast<int8_t>(up ? -1 : 1);
        edge->rule = REdge::kRuleWinding;
        edge->fill1 = fill;
        edge->next = list;
        list = edge;
    }
    return list;
}

REdge* RectangleEdges(const GeomMatrix& matrix, const SRECT& rect, RFill* fill) {
    SPOINT p[4];
    GeomMatrix::TransformPoint(matrix, SPOINT{rect.xmin, rect.ymin}, &p[0]);
    GeomMatrix::TransformPoint(matrix, SPOINT{rect.xmax, rect.ymin}, &p[1]);
    GeomMatrix::TransformPoint(matrix, SPOINT{rect.xmax, rect.ymax}, &p[2]);
    GeomMatrix::TransformPoint(matrix, SPOINT{rect.xmin, rect.ymax}, &p[3]);
    const SPOINT round[4] = {p[0], p[3], p[2], p[1]};
    return PolygonEdges(round, 4, fill);
}

ObjectEdges::~ObjectEdges() {
    REdge::FreeList(holeEdges);
    REdge::FreeList(frameEdges);
    REdge::FreeList(textEdges);
    REdge::FreeList(textClipEdges);
    REdge::FreeList(imageClipEdges);
    REdge::FreeList(glyphEdges);
}

ObjectEdges* ObjectEdges::Of(SObject* object) {
    if (object->m_renderData == nullptr) object->m_renderData = new ObjectEdges;
    return static_cast<ObjectEdges*>(object->m_renderData);
}

RFill* OutlineFill(SObject* object) {
    if (object->m_renderData == nullptr) return nullptr;
    ObjectEdges* data = static_cast<ObjectEdges*>(object->m_renderData);
    return data->outline.valid ? data->outlineFill : nullptr;
}

namespace {

// The object's own content as edges: its drawing, else its character's.
void AddContent(Builder* b, SObject* object, const RenderState& state) {
    const SCharacter* ch = object->m_character;
    if (const DrawingCommandList* drawing = DrawingCommandList::Of(object);
        drawing != nullptr && drawing->Count() > 0) {
        // The drawing takes the place of a shape's own records.
        AddDrawing(b, *drawing, state.matrix, state.cxform);
    } else if (ch != nullptr) {
        if (ch->type == SCharacter::kShape) AddShape(b, ch, state.matrix, state.cxform);
        if (ch->type == SCharacter::kMorphShape && ch->morph != nullptr) {
            // Style matrices blend in float for content of version 8 and later.
            constexpr int32_t kFloatMatrixVersion = 8;
            const bool dwz8 = object->GetDwzVersion() >= kFloatMatrixVersion;
            if (auto shape = ch->morph->ShapeAt(ch, object->m_ratio, dwz8))
                AddShape(b, shape.get(), state.matrix, state.cxform);
        }
        if (ch->type == SCharacter::kBitmapObject) AddBitmap(b, ch, state.matrix, state.cxform);
        if (ch->type == SCharacter::kStaticText)
            StaticTextNode::BuildEdges(object, state.matrix, state.cxform, b->single, &b->set->fills, b->edges);
        // A button whose states are objects shows them as its child instead.
        if (ch->type == SCharacter::kButton && object->m_buttonState == 0) {
            AddButton(b, ch, b->mode == EdgeMode::kDraw ? ShownButtonRecords(object) : kButtonStateHitTest,
                      state.matrix, state.cxform);
        }
    }
}

SRECT EdgeBounds(const REdge* e) {
    QuadCurve q;
    if (e->isLine)
        QuadCurve::SetLine(&q, e->anchor1, e->anchor2);
    else
        QuadCurve::Set(&q, e->anchor1, e->control, e->anchor2);
    const SRECT r = QuadCurve::GetTightBounds(q);
    if (e->fineBits == 0 || SRECT::IsEmpty(r)) return r;
    return {e->FloorToSamples(r.xmin), e->CeilToSamples(r.xmax), e->FloorToSamples(r.ymin), e->CeilToSamples(r.ymax)};
}

// The device box the edges of each fill cover, by the fill's place in the list.
std::vector<SRECT> BoundsByFill(const REdge* edges, const std::vector<std::unique_ptr<RFill>>& fills) {
    std::unordered_map<const RFill*, size_t> index;
    for (size_t i = 0; i < fills.size(); ++i) index.emplace(fills[i].get(), i);
    std::vector<SRECT> out(fills.size());
    for (const REdge* e = edges; e != nullptr; e = e->next) {
        const SRECT r = EdgeBounds(e);
        for (const RFill* f : {e->fill1, e->fill2}) {
            if (const auto it = index.find(f); it != index.end()) UnionRect(&out[it->second], r);
        }
    }
    return out;
}

// The inverse of a gradient or bitmap fill (device pixels to its own space) taken from the box
// from onto the box to (device units): a fill in one cell of a scale-9 grid moves and scales with
// the cell. perPixel: what one pixel adds through a matrix entry, in the units of the offsets;
// centred: the offsets hold half a pixel's step already (gradients sample pixel centres so).
void MapFillInverse(GeomMatrix* inverse, double perPixel, bool centred, const SRECT& from, const SRECT& to,
                    int32_t aa) {
    const double sx = static_cast<double>(to.xmax - to.xmin) / std::max(from.xmax - from.xmin, 1);
    const double sy = static_cast<double>(to.ymax - to.ymin) / std::max(from.ymax - from.ymin, 1);
    if (!(sx > 0 && sy > 0)) return;
    // Device pixels of the sliced box back into the unsliced one: x = (x' - tx) / sx.
    const double tx = (to.xmin - sx * from.xmin) / aa, ty = (to.ymin - sy * from.ymin) / aa;
    auto fixed = [](double v) {
        return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0));
    };
    const double a = inverse->a, b = inverse->b, c = inverse->c, d = inverse->d;
    // The half step belongs to the new pixel size.
    const double hx = centred ? 0.5 * (1 / sx - 1) : 0, hy = centred ? 0.5 * (1 / sy - 1) : 0;
    inverse->tx = fixed(inverse->tx + perPixel * (a * (hx - tx / sx) + c * (hy - ty / sy)));
    inverse->ty = fixed(inverse->ty + perPixel * (b * (hx - tx / sx) + d * (hy - ty / sy)));
    inverse->a = fixed(a / sx), inverse->b = fixed(b / sx);
    inverse->c = fixed(c / sy), inverse->d = fixed(d / sy);
}

// A sliced object's gradient and bitmap fills follow their edges: the content is built once more
// without the slices, and each such fill is mapped from the box its edges cover there onto the box
// they cover sliced.
void FitFillsToSlices(SObject* object, const RenderState& state, int32_t aa, ObjectEdges::Set* set,
                      const REdge* sliced) {
    ObjectEdges::Set plain;
    REdge* plainEdges = nullptr;
    Builder u{object, EdgeMode::kDraw, aa, &plain, &plainEdges};
    AddContent(&u, object, state);
    REdge** tail = &plainEdges;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = u.strokes;
    if (plain.fills.size() == set->fills.size()) {
        const std::vector<SRECT> from = BoundsByFill(plainEdges, plain.fills);
        const std::vector<SRECT> to = BoundsByFill(sliced, set->fills);
        for (size_t i = 0; i < set->fills.size(); ++i) {
            RFill* f = set->fills[i].get();
            if (SRECT::IsEmpty(from[i]) || SRECT::IsEmpty(to[i]) || f->typeData == nullptr) continue;
            // The gradient painters add a/256 per pixel (points in 24.8, entries in 16.16).
            if (f->type == RFill::kGradient)
                MapFillInverse(&static_cast<GradientFillData*>(f->typeData)->inverse, 1.0 / 256, true, from[i], to[i],
                               aa);
            if (f->type == RFill::kBitmap)
                MapFillInverse(&static_cast<BitmapFillData*>(f->typeData)->inverse, 1.0, false, from[i], to[i], aa);
        }
    }
    REdge::FreeList(plainEdges);
    PlayerTrace("ColorCount for object %x is %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)),
                static_cast<int>(set->fills.size()));
}

}  // namespace

bool BuildEdges(SObject* object, const RenderState& state, EdgeMode mode, int32_t aa, RFill* shared) {
    const SCharacter* ch = object->m_character;
    ObjectEdges* data = ObjectEdges::Of(object);
    const bool drawing = mode == EdgeMode::kDraw;
    ObjectEdges::Set& set = drawing ? data->draw : data->outline;
    REdge** edges = drawing ? &object->m_edges : &object->m_edges2;
    if (set.valid && set.aa == aa && set.matrix == state.matrix && (!drawing || set.cxform == state.cxform) &&
        (drawing || (data->outlineMode == mode && set.shared == shared)) && set.character == ch &&
        set.ratio == object->m_ratio && set.scale9 == state.scale9 && !(object->m_changes & SObject::kChangedDrawing))
        return *edges != nullptr;
    REdge::FreeList(*edges);
    *edges = nullptr;
    set.fills.clear();
    set.valid = true;
    set.matrix = state.matrix;
    set.cxform = state.cxform;
    set.aa = aa;
    set.character = ch;
    set.ratio = object->m_ratio;
    set.shared = shared;
    set.scale9 = state.scale9;
    if (!drawing) data->outlineMode = mode;
    if (drawing) object->m_fills = nullptr;
    Builder b{object, mode, aa, &set, edges};
    if (set.scale9.has_value()) b.slices = &*set.scale9;
    if (!drawing) {
        b.single = shared != nullptr ? shared : b.NewFill();
        if (shared == nullptr && mode == EdgeMode::kClip) b.single->SetType(RFill::kClip);
        data->outlineFill = b.single;
    }
    AddContent(&b, object, state);
    // Lines lie above the fills: their edges come last.
    REdge** tail = edges;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = b.strokes;
    if (drawing && b.slices != nullptr) FitFillsToSlices(object, state, aa, &set, *edges);
    for (size_t i = 1; i < set.fills.size(); ++i) set.fills[i - 1]->next = set.fills[i].get();
    if (drawing) object->m_fills = set.fills.empty() ? nullptr : set.fills.front().get();
    return *edges != nullptr;
}

SRECT ExactDrawingStrokeBounds(const SObject* object, const DrawingCommandList& list) {
    // The commands built again through no matrix at twenty units a pixel, so that device units are
    // twips and widths of every scale mode come out in twips; one fill stands for all paints.
    constexpr int32_t kTwipsPerPixel = 20;
    ObjectEdges::Set set;
    REdge* edges = nullptr;
    Builder b{const_cast<SObject*>(object), EdgeMode::kHitTest, kTwipsPerPixel, &set, &edges};
    b.single = b.NewFill();
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    AddDrawing(&b, list, identity, ColorTransform{});
    SRECT r;
    for (REdge* list : {edges, b.strokes}) {
        for (const REdge* e = list; e != nullptr; e = e->next) UnionRect(&r, EdgeBounds(e));
    }
    REdge::FreeList(edges);
    REdge::FreeList(b.strokes);
    return r;
}

SRECT OwnContentBounds(const SObject* object, bool forHitTest) {
    SRECT r;
    if (TextSObject::DeviceLineBounds(object, true, &r)) return r;
    if (const DrawingCommandList* drawing = DrawingCommandList::Of(object); drawing != nullptr && drawing->Count() > 0)
        return drawing->StrokeBounds(object);
    const SCharacter* ch = object->m_character;
    if (ch == nullptr) return r;
    if (ch->type == SCharacter::kShape || ch->type == SCharacter::kMorphShape || ch->type == SCharacter::kVideo ||
        ch->type == SCharacter::kBitmapObject || ch->type == SCharacter::kStaticText)
        r = ch->bounds;
    if (ch->type == SCharacter::kMorphShape && ch->morph != nullptr) r = ch->morph->BoundsAt(object->m_ratio);
    if (ch->type == SCharacter::kEditText) EditTextObject::GetBounds(object, &r);
    if (ch->type == SCharacter::kButton && object->m_buttonState == 0) {
        const uint8_t states = forHitTest ? kButtonStateHitTest : ShownButtonRecords(object);
        ForEachButtonRecord(ch, states, [&](const SCharacter* shape, const GeomMatrix& m, const ColorTransform&) {
            SRECT in;
            GeomMatrix::TransformRect(m, shape->bounds, &in);
            UnionRect(&r, in);
        });
    }
    return r;
}

void UnionRect(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    SRECT::AddPoint(into, SPOINT{r.xmin, r.ymin});
    SRECT::AddPoint(into, SPOINT{r.xmax, r.ymax});
}
