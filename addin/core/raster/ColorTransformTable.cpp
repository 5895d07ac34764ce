#include "core/raster/ColorTransformTable.h"

#include <algorithm>
#include <cmath>

#include "core/raster/PixelRoutines.h"
#include "platform/PlayerTrace.h"

namespace {
inline uint16_t Clamp8(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 255)); }
inline uint16_t ClampF(float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 255.0f)); }
}  // namespace

void MakeChannelLookup(int16_t multiplier, int16_t addend, uint8_t out[256]) {
    int32_t r = int32_t{addend} * 256;
    for (int32_t i = 0; i < 256; ++i) {
        out[i] = static_cast<uint8_t>(r < 0 ? 0 : r > 65535 ? 255 : r >> 8);
        r += multiplier;
    }
}

void ColorTransformTable::BuildForLayer(const ColorTransform& transform) {
    transform.ToLanes(mul, add);
    const bool alphaOnly = static_cast<uint16_t>(mul[RPixel::kAlpha]) <= 256 && mul[RPixel::kRed] == 256 &&
                           mul[RPixel::kGreen] == 256 && mul[RPixel::kBlue] == 256 && add[0] == 0 && add[1] == 0 &&
                           add[2] == 0 && add[3] == 0;
    if (alphaOnly) {
        mode = kModeAlphaOnly;
        return;
    }
    mode = kModeGeneral;
    MakeChannelLookup(mul[RPixel::kRed], add[RPixel::kRed], red);
    MakeChannelLookup(mul[RPixel::kGreen], add[RPixel::kGreen], green);
    MakeChannelLookup(mul[RPixel::kBlue], add[RPixel::kBlue], blue);
    MakeChannelLookup(mul[RPixel::kAlpha], add[RPixel::kAlpha], alpha);
    alpha[0] = 0;
}

void ColorTransformTable::ApplyToSpan(RPixel* span, int32_t count) const {
    if (count <= 0) return;
    if (mode == kModeAlphaOnly) {
        const uint32_t m = static_cast<uint16_t>(mul[RPixel::kAlpha]);
        for (int32_t i = 0; i < count; ++i)
            for (uint16_t& lane : span[i].lane) lane = static_cast<uint16_t>((lane * m) >> 8);
        return;
    }
    if (mode == kModeOpaque) {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t l = 0; l < 4; ++l) {
                int32_t v = ((span[i].lane[l] * mul[l]) >> 8) + add[l];
                span[i].lane[l] = Clamp8(std::clamp(v, -32768, 32767));
            }
        }
        return;
    }
    int32_t first = 0;
    if (count >= kFloatSpan) {
        // Exact division in place of an approximate reciprocal: the lookups' rounding only.
        first = count - count % 4;
        const float am = mul[RPixel::kAlpha] / 256.0f, aadd = add[RPixel::kAlpha];
        for (int32_t i = 0; i < first; ++i) {
            RPixel& p = span[i];
            const float a = p.lane[RPixel::kAlpha];
            const float a2 = std::clamp(a * am + aadd, 0.0f, 255.0f);
            if (a == 0 || a2 == 0) {
                p = RPixel{};
                continue;
            }
            for (int32_t l = 0; l < 3; ++l) {
                float plain = ClampF(p.lane[l] * (255.0f / a) * (mul[l] / 256.0f) + add[l]);
                p.lane[l] = static_cast<uint16_t>(plain * a2 / 255.0f);
            }
            p.lane[RPixel::kAlpha] = static_cast<uint16_t>(a2);
        }
    }
    const uint8_t* lookups[3] = {blue, green, red};
    for (int32_t i = first; i < count; ++i) {
        RPixel& p = span[i];
        const int32_t a = p.lane[RPixel::kAlpha];
        const int32_t na = alpha[a & 0xFF];
        if (na == 0) {
            p = RPixel{};
            continue;
        }
        for (int32_t l = 0; l < 3; ++l) {
            int32_t c = p.lane[l];
            if (a < 255) {
                c = (c * Reciprocal255(std::max(a, 1))) >> 8;
                ZORVEL_ASSERT(c <= 255);
            }
            const int32_t v = (lookups[l][c & 0xFF] * (na + 1)) >> 8;
            ZORVEL_ASSERT(v <= 255);
            p.lane[l] = static_cast<uint16_t>(v);
        }
        p.lane[RPixel::kAlpha] = static_cast<uint16_t>(na);
    }
}

namespace {
// Content from this version on skips identity tables and scales alpha-only transforms directly.
constexpr int32_t kTableVersion = 7;
}  // namespace

void ColorTransformTable::BuildForFill(const ColorTransform& transform, int32_t contentVersion, bool transparent) {
    transform.ToLanes(mul, add);
    const bool colorsKept = mul[RPixel::kRed] == 256 && mul[RPixel::kGreen] == 256 && mul[RPixel::kBlue] == 256 &&
                            add[0] == 0 && add[1] == 0 && add[2] == 0 && add[3] == 0;
    if (contentVersion >= kTableVersion && colorsKept && static_cast<uint16_t>(mul[RPixel::kAlpha]) <= 256) {
        mode = kModeAlphaOnly;
        return;
    }
    mode = mul[RPixel::kAlpha] < 256 || add[RPixel::kAlpha] < 0 || transparent ? kModeGeneral : kModeOpaque;
    MakeChannelLookup(mul[RPixel::kRed], add[RPixel::kRed], red);
    MakeChannelLookup(mul[RPixel::kGreen], add[RPixel::kGreen], green);
    MakeChannelLookup(mul[RPixel::kBlue], add[RPixel::kBlue], blue);
    MakeChannelLookup(mul[RPixel::kAlpha], add[RPixel::kAlpha], alpha);
    alpha[0] = 0;
}

std::unique_ptr<ColorTransformTable> BuildColorTransformTable(int32_t contentVersion, const ColorTransform& transform,
                                                              bool transparent) {
    if (transform.kind == ColorTransform::kIdentity) return nullptr;
    if (contentVersion >= kTableVersion) {
        bool identity = true;
        for (const ColorTransform::Pair& p : transform.channel) identity = identity && p.mul == 256 && p.add == 0;
        if (identity) return nullptr;
    }
    auto table = std::make_unique<ColorTransformTable>();
    table->BuildForFill(transform, contentVersion, transparent);
    return table;
}
