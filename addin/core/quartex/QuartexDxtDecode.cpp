#include "core/quartex/QuartexDxtDecode.h"

#include <algorithm>

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// A 5:6:5 colour widened to 8 bits a channel by repeating its top bits.
void Widen(uint32_t c, int out[3]) {
    const int r = int(c >> 11) & 0x1F;
    const int g = int(c >> 5) & 0x3F;
    const int b = int(c) & 0x1F;
    out[0] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[2] = b << 3 | b >> 2;
}

uint32_t Pack(const int c[3]) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]); }

// The four colours of a colour half, without alpha. A DXT1 half with c0 <= c1 has the mean third
// and black fourth; the colour half of a DXT5 block always has four colours, whatever the order
// of its end points (as the S3TC format defines it and GPUs decode it).
void Palette(const uint8_t* half, bool alwaysFour, uint32_t colours[4]) {
    const uint32_t c0 = uint32_t(half[0]) | uint32_t(half[1]) << 8;
    const uint32_t c1 = uint32_t(half[2]) | uint32_t(half[3]) << 8;
    int a[3], b[3], m[3], n[3];
    Widen(c0, a);
    Widen(c1, b);
    const bool fourColours = alwaysFour || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        m[k] = fourColours ? (2 * a[k] + b[k] + 1) / 3 : (a[k] + b[k]) / 2;
        n[k] = fourColours ? (a[k] + 2 * b[k] + 1) / 3 : 0;
    }
    colours[0] = Pack(a);
    colours[1] = Pack(b);
    colours[2] = Pack(m);
    colours[3] = Pack(n);
}

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The eight alphas of an alpha half.
void Alphas(const uint8_t* half, int alphas[8]) {
    const int a0 = half[0];
    const int a1 = half[1];
    alphas[0] = a0;
    alphas[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

}  // namespace

void QuartexDecodeDxtLevel(const uint8_t* blocks, uint32_t width, uint32_t height, bool dxt5, uint32_t* pixels) {
    const uint32_t blocksPerRow = std::max(1u, width / 4);
    const uint32_t blockRows = std::max(1u, height / 4);
    const size_t blockBytes = dxt5 ? 16 : 8;
    for (uint32_t by = 0; by < blockRows; ++by)
        for (uint32_t bx = 0; bx < blocksPerRow; ++bx) {
            const uint8_t* block = blocks + (size_t(by) * blocksPerRow + bx) * blockBytes;
            const uint8_t* colourHalf = dxt5 ? block + 8 : block;
            uint32_t colours[4];
            Palette(colourHalf, dxt5, colours);
            const uint32_t indices = Word(colourHalf + 4);
            int alphas[8] = {};
            uint64_t alphaIndices = 0;
            if (dxt5) {
                Alphas(block, alphas);
                for (int k = 0; k < 6; ++k) alphaIndices |= uint64_t(block[2 + k]) << (8 * k);
            }
            for (uint32_t j = 0; j < 4; ++j)
                for (uint32_t i = 0; i < 4; ++i) {
                    const uint32_t x = 4 * bx + i;
                    const uint32_t y = 4 * by + j;
                    if (x >= width || y >= height) continue;
                    const uint32_t n = 4 * j + i;
                    const uint32_t colour = colours[(indices >> (2 * n)) & 3];
                    const uint32_t alpha = dxt5 ? uint32_t(alphas[(alphaIndices >> (3 * n)) & 7]) << 24 : kOpaque;
                    pixels[size_t(y) * width + x] = alpha | colour;
                }
        }
}
