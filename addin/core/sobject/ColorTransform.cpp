#include "core/sobject/ColorTransform.h"

#include "platform/PlayerTrace.h"

namespace {
// The identity side of a concatenation must really be the identity.
void CheckIdentity(const ColorTransform& t) {
    for (const ColorTransform::Pair& p : t.channel) {
        if (p.mul != ColorTransform::kUnitMultiplier || p.add != 0) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
    }
}
}  // namespace

int32_t ColorTransform::ComputeKind() const {
    int32_t k = kIdentity;
    for (const Pair& p : channel) {
        if (p.mul != kUnitMultiplier) k |= kHasMultiply;
        if (p.add != 0) k |= kHasAdd;
    }
    return k;
}

ColorTransform ColorTransform::FromRecord(const ColorTransformRecord& r) {
    ColorTransform t;
    t.kind = r.kind;
    t.channel[kAlpha] = {r.aMul, r.aAdd};
    t.channel[kRed] = {r.rMul, r.rAdd};
    t.channel[kGreen] = {r.gMul, r.gAdd};
    t.channel[kBlue] = {r.bMul, r.bAdd};
    return t;
}

ColorTransformRecord ColorTransform::ToRecord() const {
    ColorTransformRecord r;
    r.kind = kind;
    r.aMul = channel[kAlpha].mul;
    r.aAdd = channel[kAlpha].add;
    r.rMul = channel[kRed].mul;
    r.rAdd = channel[kRed].add;
    r.gMul = channel[kGreen].mul;
    r.gAdd = channel[kGreen].add;
    r.bMul = channel[kBlue].mul;
    r.bAdd = channel[kBlue].add;
    return r;
}

uint32_t ColorTransform::Word(int32_t c) const {
    const Pair& p = channel[c];
    return static_cast<uint16_t>(p.mul) | (static_cast<uint32_t>(static_cast<uint16_t>(p.add)) << 16);
}

ColorTransform ColorTransform::FromWords(int32_t kind, const uint32_t words[kChannels]) {
    ColorTransform t;
    t.kind = kind;
    for (int32_t c = 0; c < kChannels; ++c)
        t.channel[c] = {static_cast<int16_t>(words[c] & 0xFFFF), static_cast<int16_t>(words[c] >> 16)};
    return t;
}

void ColorTransform::ToLanes(int16_t mul[kChannels], int16_t add[kChannels]) const {
    static constexpr int32_t kChannelOfLane[kChannels] = {kBlue, kGreen, kRed, kAlpha};
    for (int32_t lane = 0; lane < kChannels; ++lane) {
        mul[lane] = channel[kChannelOfLane[lane]].mul;
        add[lane] = channel[kChannelOfLane[lane]].add;
    }
}

void ColorTransform::Concat(ColorTransform* out, const ColorTransform& outer, const ColorTransform& inner) {
    if (inner.IsIdentity()) {
        CheckIdentity(inner);
        *out = outer;
        return;
    }
    if (outer.IsIdentity()) {
        CheckIdentity(outer);
        *out = inner;
        return;
    }
    ColorTransform r;
    for (int32_t c = 0; c < kChannels; ++c) {
        int32_t om = outer.channel[c].mul;
        r.channel[c].mul = static_cast<int16_t>((om * inner.channel[c].mul) >> 8);
        // The add's product is divided, rounding toward zero, where the multiplier's is shifted.
        r.channel[c].add = static_cast<int16_t>((om * inner.channel[c].add) / 256 + outer.channel[c].add);
    }
    r.UpdateKind();
    *out = r;
}

void ColorTransform::ApplyToLanes(uint16_t* lanes, int32_t count) const {
    if (kind == kIdentity) return;
    int16_t mul[kChannels], add[kChannels];
    ToLanes(mul, add);
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t l = 0; l < kChannels; ++l) {
            uint16_t& lane = lanes[i * kChannels + l];
            int16_t s;
            if ((kind & kHasMultiply) == 0) {
                s = static_cast<int16_t>(lane + add[l]);
            } else {
                int32_t product = static_cast<int16_t>(lane) * int32_t{mul[l]};
                s = static_cast<int16_t>((product >> 8) + add[l]);
            }
            lane = static_cast<uint16_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    }
}
