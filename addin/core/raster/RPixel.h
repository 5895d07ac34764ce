#pragma once

#include <cstdint>

// The rasterizer's working pixel: four 16-bit lanes in memory order blue, green, red, alpha,
// premultiplied, 0-255 once resolved (sums of samples while accumulating).
struct RPixel {
    static constexpr int32_t kBlue = 0;
    static constexpr int32_t kGreen = 1;
    static constexpr int32_t kRed = 2;
    static constexpr int32_t kAlpha = 3;

    uint16_t lane[4] = {0, 0, 0, 0};

    friend bool operator==(const RPixel&, const RPixel&) = default;
};

// Span buffers hold at most this many pixels; longer stretches go in chunks.
inline constexpr int32_t kSpanPixels = 256;

// a over b, per lane: a + ((b * (256 - alpha of a)) >> 8), kept to 8 bits.
inline RPixel PixelOver(const RPixel& a, const RPixel& b) {
    RPixel out;
    uint32_t inv = 256u - a.lane[RPixel::kAlpha];
    if (a.lane[RPixel::kAlpha] > 255) inv = 0;
    for (int i = 0; i < 4; ++i) out.lane[i] = static_cast<uint16_t>((a.lane[i] + ((b.lane[i] * inv) >> 8)) & 0xFF);
    return out;
}
