#include "core/texturedecoder/TextureBlockDecoders.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int32_t kEtc1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int32_t kEtc2Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
constexpr int32_t kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};
constexpr int32_t kSigned3[8] = {0, 1, 2, 3, -4, -3, -2, -1};

// The products multiplier x modifier for every value of an EAC block's second byte.
int16_t g_eacTable[256][8];
std::once_flag g_eacTableBuilt;

void BuildEacTable() {
    for (int32_t value = 0; value < 256; ++value)
        for (int32_t i = 0; i < 8; ++i)
            g_eacTable[value][i] = static_cast<int16_t>((value >> 4) * kEacModifiers[value & 0x0F][i]);
}

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
int32_t Extend4(int32_t v) { return v << 4 | v; }
int32_t Extend5(int32_t v) { return v << 3 | v >> 2; }
int32_t Extend6(int32_t v) { return v << 2 | v >> 4; }
int32_t Extend7(int32_t v) { return v << 1 | v >> 6; }

struct Rgb {
    int32_t r, g, b;
};

// A decoded 4x4 block: colours in column-major pixel order (index x * 4 + y).
struct ColorBlock {
    uint8_t rgb[16][3];
};

// The 2-bit index of pixel i: its high bit from bytes 4-5, its low bit from bytes 6-7.
int32_t PixelIndex(const uint8_t* block, int32_t i) {
    const uint32_t msb = static_cast<uint32_t>(block[4] << 8 | block[5]);
    const uint32_t lsb = static_cast<uint32_t>(block[6] << 8 | block[7]);
    return static_cast<int32_t>(((msb >> i) & 1) << 1 | ((lsb >> i) & 1));
}

void DecodeEtc1Style(const uint8_t* block, Rgb base1, Rgb base2, ColorBlock* out) {
    const bool flip = (block[3] & 1) != 0;
    const int32_t table1 = block[3] >> 5;
    const int32_t table2 = (block[3] >> 2) & 7;
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t x = i / 4;
        const int32_t y = i % 4;
        const bool second = flip ? y >= 2 : x >= 2;
        const Rgb base = second ? base2 : base1;
        const int32_t* modifiers = kEtc1Modifiers[second ? table2 : table1];
        const int32_t index = PixelIndex(block, i);
        const int32_t delta = (index & 1 ? modifiers[1] : modifiers[0]) * (index & 2 ? -1 : 1);
        out->rgb[i][0] = Clamp8(base.r + delta);
        out->rgb[i][1] = Clamp8(base.g + delta);
        out->rgb[i][2] = Clamp8(base.b + delta);
    }
}

void DecodeIndividual(const uint8_t* block, ColorBlock* out) {
    const Rgb base1{Extend4(block[0] >> 4), Extend4(block[1] >> 4), Extend4(block[2] >> 4)};
    const Rgb base2{Extend4(block[0] & 15), Extend4(block[1] & 15), Extend4(block[2] & 15)};
    DecodeEtc1Style(block, base1, base2, out);
}

// ETC1's differential mode: the second colour is the sum modulo 32.
void DecodeDifferential(const uint8_t* block, ColorBlock* out) {
    const int32_t r = block[0] >> 3, g = block[1] >> 3, b = block[2] >> 3;
    const Rgb base1{Extend5(r), Extend5(g), Extend5(b)};
    const Rgb base2{Extend5((r + kSigned3[block[0] & 7]) & 31), Extend5((g + kSigned3[block[1] & 7]) & 31),
                    Extend5((b + kSigned3[block[2] & 7]) & 31)};
    DecodeEtc1Style(block, base1, base2, out);
}

void DecodeEtc1Block(const uint8_t* block, ColorBlock* out) {
    if ((block[3] & 2) != 0)
        DecodeDifferential(block, out);
    else
        DecodeIndividual(block, out);
}

void DecodePaint(const uint8_t* block, const Rgb paint[4], ColorBlock* out) {
    for (int32_t i = 0; i < 16; ++i) {
        const Rgb& c = paint[PixelIndex(block, i)];
        out->rgb[i][0] = Clamp8(c.r);
        out->rgb[i][1] = Clamp8(c.g);
        out->rgb[i][2] = Clamp8(c.b);
    }
}

void DecodeTMode(const uint8_t* b, ColorBlock* out) {
    const Rgb c1{Extend4((b[0] >> 1 & 0x0C) | (b[0] & 3)), Extend4(b[1] >> 4), Extend4(b[1] & 15)};
    const Rgb c2{Extend4(b[2] >> 4), Extend4(b[2] & 15), Extend4(b[3] >> 4)};
    const int32_t d = kEtc2Distances[(b[3] >> 2 & 3) << 1 | (b[3] & 1)];
    const Rgb paint[4] = {c1, {c2.r + d, c2.g + d, c2.b + d}, c2, {c2.r - d, c2.g - d, c2.b - d}};
    DecodePaint(b, paint, out);
}

void DecodeHMode(const uint8_t* b, ColorBlock* out) {
    const Rgb c1{Extend4(b[0] >> 3 & 15), Extend4((b[0] & 7) << 1 | (b[1] >> 4 & 1)),
                 Extend4((b[1] & 8) | (b[1] & 3) << 1 | b[2] >> 7)};
    const Rgb c2{Extend4(b[2] >> 3 & 15), Extend4((b[2] & 7) << 1 | b[3] >> 7), Extend4(b[3] >> 3 & 15)};
    int32_t distanceIndex = (b[3] & 4) | (b[3] & 1) << 1;
    // The colour order carries the last bit of the distance index.
    if ((c1.r << 16 | c1.g << 8 | c1.b) >= (c2.r << 16 | c2.g << 8 | c2.b)) distanceIndex |= 1;
    const int32_t d = kEtc2Distances[distanceIndex];
    const Rgb paint[4] = {{c1.r + d, c1.g + d, c1.b + d},
                          {c1.r - d, c1.g - d, c1.b - d},
                          {c2.r + d, c2.g + d, c2.b + d},
                          {c2.r - d, c2.g - d, c2.b - d}};
    DecodePaint(b, paint, out);
}

void DecodePlanar(const uint8_t* b, ColorBlock* out) {
    const Rgb o{Extend6(b[0] >> 1 & 0x3F), Extend7((b[0] & 1) << 6 | (b[1] >> 1 & 0x3F)),
                Extend6((b[1] & 1) << 5 | (b[2] & 0x18) | (b[2] & 3) << 1 | b[3] >> 7)};
    const Rgb h{Extend6((b[3] >> 2 & 0x1F) << 1 | (b[3] & 1)), Extend7(b[4] >> 1),
                Extend6((b[4] & 1) << 5 | b[5] >> 3)};
    const Rgb v{Extend6((b[5] & 7) << 3 | b[6] >> 5), Extend7((b[6] & 0x1F) << 2 | b[7] >> 6), Extend6(b[7] & 0x3F)};
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t x = i / 4;
        const int32_t y = i % 4;
        out->rgb[i][0] = Clamp8((4 * o.r + x * (h.r - o.r) + y * (v.r - o.r) + 2) >> 2);
        out->rgb[i][1] = Clamp8((4 * o.g + x * (h.g - o.g) + y * (v.g - o.g) + 2) >> 2);
        out->rgb[i][2] = Clamp8((4 * o.b + x * (h.b - o.b) + y * (v.b - o.b) + 2) >> 2);
    }
}

void DecodeEtc2Block(const uint8_t* b, ColorBlock* out) {
    if ((b[3] & 2) == 0) return DecodeIndividual(b, out);
    if (const int32_t r = (b[0] >> 3) + kSigned3[b[0] & 7]; r < 0 || r > 31) return DecodeTMode(b, out);
    if (const int32_t g = (b[1] >> 3) + kSigned3[b[1] & 7]; g < 0 || g > 31) return DecodeHMode(b, out);
    if (const int32_t bl = (b[2] >> 3) + kSigned3[b[2] & 7]; bl < 0 || bl > 31) return DecodePlanar(b, out);
    DecodeDifferential(b, out);
}

// alpha[i] of pixel i in column-major order.
void DecodeEacBlock(const uint8_t* b, uint8_t alpha[16]) {
    uint64_t indices = 0;
    for (int32_t k = 2; k < 8; ++k) indices = indices << 8 | b[k];
    const int16_t* products = g_eacTable[b[1]];
    for (int32_t i = 0; i < 16; ++i) alpha[i] = Clamp8(b[0] + products[(indices >> (45 - 3 * i)) & 7]);
}

uint32_t Blocks(uint32_t pixels) { return (pixels + 3) / 4; }

// Calls store(x, y, i) for the pixels of the block at (bx, by) inside the level.
template <class Store>
void ForBlockPixels(uint32_t bx, uint32_t by, uint32_t width, uint32_t height, Store store) {
    const uint32_t columns = std::min<uint32_t>(4, width - 4 * bx);
    const uint32_t rows = std::min<uint32_t>(4, height - 4 * by);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) store(4 * bx + x, 4 * by + y, static_cast<int32_t>(x * 4 + y));
}

uint8_t* PixelAt(uint8_t* output, uint32_t width, uint32_t x, uint32_t y) {
    return output + (static_cast<uint64_t>(y) * width + x) * 4;
}

}  // namespace

void DecodeEtc1Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t intoAlpha) {
    if (height == 0 || width == 0) return;
    const uint32_t across = Blocks(width);
    for (uint32_t by = 0; by < Blocks(height); ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            ColorBlock decoded;
            DecodeEtc1Block(blocks + (static_cast<uint64_t>(by) * across + bx) * 8, &decoded);
            ForBlockPixels(bx, by, width, height, [&](uint32_t x, uint32_t y, int32_t i) {
                uint8_t* p = PixelAt(output, width, x, y);
                if (intoAlpha != 0) {
                    p[3] = decoded.rgb[i][1];
                    return;
                }
                p[0] = decoded.rgb[i][2];
                p[1] = decoded.rgb[i][1];
                p[2] = decoded.rgb[i][0];
                p[3] = 255;
            });
        }
}

void DecodeEtc2Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t withAlpha) {
    if (height == 0 || width == 0) return;
    if (withAlpha != 0) std::call_once(g_eacTableBuilt, BuildEacTable);
    const uint32_t across = Blocks(width);
    const uint32_t blockBytes = withAlpha != 0 ? 16 : 8;
    for (uint32_t by = 0; by < Blocks(height); ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint8_t* block = blocks + (static_cast<uint64_t>(by) * across + bx) * blockBytes;
            uint8_t alpha[16];
            if (withAlpha != 0) {
                DecodeEacBlock(block, alpha);
                block += 8;
            }
            ColorBlock decoded;
            DecodeEtc2Block(block, &decoded);
            ForBlockPixels(bx, by, width, height, [&](uint32_t x, uint32_t y, int32_t i) {
                uint8_t* p = PixelAt(output, width, x, y);
                if (withAlpha != 0) p[3] = alpha[i];
                p[0] = decoded.rgb[i][2];
                p[1] = decoded.rgb[i][1];
                p[2] = decoded.rgb[i][0];
            });
        }
}

namespace {

// One PVRTC block unpacked: colours A and B with 5-bit channels and 4-bit alpha, the mode and
// the modulation word.
struct PvrtcBlock {
    int32_t a[4];  // r, g, b, alpha
    int32_t b[4];
    bool punchThrough;
    uint32_t modulation;
};

int32_t Widen4To5(int32_t v) { return v << 1 | v >> 3; }
int32_t Widen3To5(int32_t v) { return v << 2 | v >> 1; }

PvrtcBlock UnpackPvrtc(const uint8_t* p) {
    PvrtcBlock block;
    block.modulation = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
    const uint32_t color = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7]) << 24;
    block.punchThrough = (color & 1) != 0;
    const uint32_t a = color & 0xFFFF;
    if ((a & 0x8000) != 0) {
        block.a[0] = a >> 10 & 31;
        block.a[1] = a >> 5 & 31;
        block.a[2] = Widen4To5(a >> 1 & 15);
        block.a[3] = 15;
    } else {
        block.a[0] = Widen4To5(a >> 8 & 15);
        block.a[1] = Widen4To5(a >> 4 & 15);
        block.a[2] = Widen3To5(a >> 1 & 7);
        block.a[3] = (a >> 12 & 7) << 1;
    }
    const uint32_t b = color >> 16;
    if ((b & 0x8000) != 0) {
        block.b[0] = b >> 10 & 31;
        block.b[1] = b >> 5 & 31;
        block.b[2] = b & 31;
        block.b[3] = 15;
    } else {
        block.b[0] = Widen4To5(b >> 8 & 15);
        block.b[1] = Widen4To5(b >> 4 & 15);
        block.b[2] = Widen4To5(b & 15);
        block.b[3] = (b >> 12 & 7) << 1;
    }
    return block;
}

// The block's place in memory: x and y interleaved (y in the even bits) over the smaller block
// dimension, the rest of the larger one above.
uint64_t Twiddle(uint32_t across, uint32_t down, uint32_t x, uint32_t y) {
    const uint32_t smaller = std::min(across, down);
    uint64_t index = 0;
    uint32_t shift = 0;
    for (uint32_t bit = 1; bit < smaller; bit <<= 1, ++shift) {
        if ((y & bit) != 0) index |= uint64_t{1} << (2 * shift);
        if ((x & bit) != 0) index |= uint64_t{1} << (2 * shift + 1);
    }
    const uint32_t rest = (across > down ? x : y) >> shift;
    return index | static_cast<uint64_t>(rest) << (2 * shift);
}

}  // namespace

void DecodePvrtc4Blocks(const uint8_t* blocks, uint8_t* output, uint32_t width, uint32_t height, uint32_t intoAlpha) {
    if (height == 0 || width == 0) return;
    const uint32_t across = std::max<uint32_t>(2, width / 4);
    const uint32_t down = std::max<uint32_t>(2, height / 4);
    const uint64_t count = static_cast<uint64_t>(across) * down;
    auto unpack = [&](uint32_t bx, uint32_t by) {
        const uint64_t index = Twiddle(across, down, bx, by);
        static const uint8_t kZero[8] = {};
        return UnpackPvrtc(index < count ? blocks + index * 8 : kZero);
    };
    static constexpr int32_t kWeights[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
    PvrtcBlock around[4];  // top left, top right, bottom left, bottom right
    int64_t cachedX = -1;
    int64_t cachedY = -1;
    for (uint32_t y = 0; y < height; ++y) {
        const int32_t wy = static_cast<int32_t>((y + 2) & 3);  // (y - 2) mod 4
        const uint32_t top = y < 2 ? 0 : std::min((y - 2) / 4, down - 1);
        const uint32_t bottom = std::min(top + 1, down - 1);
        for (uint32_t x = 0; x < width; ++x) {
            const int32_t wx = static_cast<int32_t>((x + 2) & 3);
            const uint32_t left = x < 2 ? 0 : std::min((x - 2) / 4, across - 1);
            const uint32_t right = std::min(left + 1, across - 1);
            if (left != cachedX || top != cachedY) {
                around[0] = unpack(left, top);
                around[1] = unpack(right, top);
                around[2] = unpack(left, bottom);
                around[3] = unpack(right, bottom);
                cachedX = left;
                cachedY = top;
            }
            const PvrtcBlock own = unpack(std::min(x / 4, across - 1), std::min(y / 4, down - 1));
            const uint32_t m = own.modulation >> (2 * (4 * (y % 4) + x % 4)) & 3;
            const int32_t w = kWeights[own.punchThrough][m];
            int32_t channel[4];
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t a = ((4 - wx) * (4 - wy) * around[0].a[c] + wx * (4 - wy) * around[1].a[c] +
                                   (4 - wx) * wy * around[2].a[c] + wx * wy * around[3].a[c]) /
                                  16;
                const int32_t b = ((4 - wx) * (4 - wy) * around[0].b[c] + wx * (4 - wy) * around[1].b[c] +
                                   (4 - wx) * wy * around[2].b[c] + wx * wy * around[3].b[c]) /
                                  16;
                const int32_t wideA = c == 3 ? a * 17 : Extend5(a);
                const int32_t wideB = c == 3 ? b * 17 : Extend5(b);
                channel[c] = (wideA * 8 + (wideB - wideA) * w) >> 3;
            }
            if (own.punchThrough && m == 2) channel[3] = 0;
            uint8_t* p = PixelAt(output, width, x, y);
            if (intoAlpha != 0) {
                p[3] = static_cast<uint8_t>(channel[1]);
                continue;
            }
            p[0] = static_cast<uint8_t>(channel[2]);
            p[1] = static_cast<uint8_t>(channel[1]);
            p[2] = static_cast<uint8_t>(channel[0]);
            p[3] = static_cast<uint8_t>(channel[3]);
        }
    }
}
