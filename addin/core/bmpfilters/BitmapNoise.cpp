#include "core/bmpfilters/BitmapNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kModulus = 2147483647;
constexpr int32_t kLattice = 256;
constexpr int32_t kLatticeMask = 255;
constexpr double kPerlinOffset = 4096;

uint32_t* RowAt(PixelCanvas* canvas, int32_t x, int32_t y, int32_t width) {
    int32_t stride = 0;
    return reinterpret_cast<uint32_t*>(GetPixelAddress(canvas, MakeRect(x, y, x + width, y + 1), &stride));
}

bool FormatHandled(PixelCanvas* canvas) {
    const int32_t format = canvas->PixelFormat();
    if (format == 0 || format == 1) return true;
    PlayerTrace("Bitmap generator: unsupported canvas format %d\n", format);
    return false;
}

// The lattice and gradient tables of one Perlin call.
struct PerlinTables {
    int32_t lattice[kLattice + kLattice + 2];
    double gradient[4][kLattice + kLattice + 2][2];
};

void InitPerlin(PerlinTables* t, int32_t seed) {
    int64_t s = seed;
    if (s <= 0) s = -(s % (kModulus - 1)) + 1;
    if (s > kModulus - 1) s = kModulus - 1;
    auto state = static_cast<int32_t>(s);
    int32_t i = 0;
    for (int k = 0; k < 4; ++k) {
        for (i = 0; i < kLattice; ++i) {
            t->lattice[i] = i;
            for (int j = 0; j < 2; ++j) {
                state = NextParkMiller(state);
                t->gradient[k][i][j] = static_cast<double>((state % (kLattice + kLattice)) - kLattice) / kLattice;
            }
            const double length =
                std::sqrt(t->gradient[k][i][0] * t->gradient[k][i][0] + t->gradient[k][i][1] * t->gradient[k][i][1]);
            if (length != 0) {
                t->gradient[k][i][0] /= length;
                t->gradient[k][i][1] /= length;
            }
        }
    }
    while (--i) {
        const int32_t k = t->lattice[i];
        state = NextParkMiller(state);
        const int32_t j = state % kLattice;
        t->lattice[i] = t->lattice[j];
        t->lattice[j] = k;
    }
    for (i = 0; i < kLattice + 2; ++i) {
        t->lattice[kLattice + i] = t->lattice[i];
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 2; ++j) t->gradient[k][kLattice + i][j] = t->gradient[k][i][j];
    }
}

struct Stitch {
    int32_t width = 0, height = 0, wrapX = 0, wrapY = 0;
};

double SCurve(double t) { return t * t * (3. - 2. * t); }
double Lerp(double t, double a, double b) { return a + t * (b - a); }

double Noise2(const PerlinTables& t, int channel, double tx, double ty, const Stitch* stitch) {
    auto bx0 = static_cast<int32_t>(std::lrint(tx - 0.5)), by0 = static_cast<int32_t>(std::lrint(ty - 0.5));
    const double rx0 = tx - bx0, ry0 = ty - by0, rx1 = rx0 - 1.0, ry1 = ry0 - 1.0;
    int32_t bx1 = bx0 + 1, by1 = by0 + 1;
    if (stitch != nullptr) {
        if (bx0 >= stitch->wrapX) bx0 -= stitch->width;
        if (bx1 >= stitch->wrapX) bx1 -= stitch->width;
        if (by0 >= stitch->wrapY) by0 -= stitch->height;
        if (by1 >= stitch->wrapY) by1 -= stitch->height;
    }
    bx0 &= kLatticeMask;
    bx1 &= kLatticeMask;
    by0 &= kLatticeMask;
    by1 &= kLatticeMask;
    const int32_t i = t.lattice[bx0], j = t.lattice[bx1];
    const int32_t b00 = t.lattice[i + by0], b10 = t.lattice[j + by0];
    const int32_t b01 = t.lattice[i + by1], b11 = t.lattice[j + by1];
    const double sx = SCurve(rx0), sy = SCurve(ry0);
    const double* q = t.gradient[channel][b00];
    double u = rx0 * q[0] + ry0 * q[1];
    q = t.gradient[channel][b10];
    double v = rx1 * q[0] + ry0 * q[1];
    const double a = Lerp(sx, u, v);
    q = t.gradient[channel][b01];
    u = rx0 * q[0] + ry1 * q[1];
    q = t.gradient[channel][b11];
    v = rx1 * q[0] + ry1 * q[1];
    const double b = Lerp(sx, u, v);
    return Lerp(sy, a, b);
}

double StitchFrequency(double f, double size) {
    if (f == 0) return f;
    const double low = std::floor(size * f) / size, high = std::ceil(size * f) / size;
    return (f / low < high / f) ? low : high;
}

// Maximal-length shift-register feedback masks by total bit count.
constexpr uint32_t kDissolveMasks[33] = {
    0,         0,         0x3,        0x6,        0xC,        0x14,       0x30,     0x60,      0xB8,
    0x110,     0x240,     0x500,      0xCA0,      0x1B00,     0x3500,     0x6000,   0xB400,    0x12000,
    0x20400,   0x72000,   0x90000,    0x140000,   0x300000,   0x420000,   0xD80000, 0x1200000, 0x3880000,
    0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xA3000000,
};

int32_t BitCount(uint32_t v) {
    int32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

int32_t NextParkMiller(int32_t state) {
    int32_t next = 16807 * (state % 127773) - 2836 * (state / 127773);
    if (next <= 0) next += kModulus;
    return next;
}

void NoiseFill(PixelCanvas* canvas, const SRECT& rect, int32_t seed, uint32_t low, uint32_t high, uint32_t options,
               bool grayscale) {
    if (canvas == nullptr || !FormatHandled(canvas)) return;
    const SRECT area = IntersectRects(rect, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(area) || !canvas->LockBits(area, 0)) return;
    int32_t s = seed;
    if (s == 0) s = 1;
    if (static_cast<uint32_t>(s) > 0x7FFFFFFEu) s = 0x7FFFFFFE;
    const uint32_t range = high - low + 1;
    const bool transparent = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    auto draw = [&] {
        s = NextParkMiller(s);
        return low + static_cast<uint32_t>(s) % range;
    };
    uint32_t red = 0, green = 0, blue = 0;
    const int32_t width = area.xmax - area.xmin;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint32_t* row = RowAt(canvas, area.xmin, y, width);
        if (row == nullptr) break;
        for (int32_t x = 0; x < width; ++x) {
            if (grayscale) {
                red = green = blue = draw();
            } else {
                if (options & BitmapNoise::kRed) red = draw();
                if (options & BitmapNoise::kGreen) green = draw();
                if (options & BitmapNoise::kBlue) blue = draw();
            }
            const uint32_t colour = 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
            if (transparent) {
                const uint32_t alpha = (options & BitmapNoise::kAlpha) ? draw() : 255;
                row[x] = ScalePixelByAlpha(colour, alpha & 0xFF);
            } else {
                row[x] = colour;
            }
        }
    }
    canvas->UnlockBits(true);
}

bool PerlinNoiseFill(PixelCanvas* canvas, const SRECT& rect, int32_t octaves, int32_t seed, bool stitch, bool fractal,
                     double baseX, double baseY, uint32_t options, bool grayscale, const double* xOffsets,
                     const double* yOffsets) {
    if (canvas == nullptr || !FormatHandled(canvas)) return false;
    const SRECT area = IntersectRects(rect, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(area) || !canvas->LockBits(area, 0)) return false;
    auto tables = std::make_unique<PerlinTables>();
    InitPerlin(tables.get(), seed);
    const bool transparent = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    // The output channels in order: 0 red, 1 green, 2 blue (or one grey), 3 alpha.
    int channelOf[4];
    int channels = 0;
    if (grayscale) {
        channelOf[channels++] = 0;
    } else {
        for (int c = 0; c < 3; ++c)
            if (options & (1u << c)) channelOf[channels++] = c;
    }
    const bool alphaComputed = transparent && (options & BitmapNoise::kAlpha);
    if (alphaComputed) channelOf[channels++] = 3;
    const int32_t rw = rect.xmax - rect.xmin, rh = rect.ymax - rect.ymin;
    double fx0 = baseX != 0 ? 1.0 / std::fabs(baseX) : 0.0, fy0 = baseY != 0 ? 1.0 / std::fabs(baseY) : 0.0;
    Stitch stitch0;
    const bool stitching = stitch && rw > 0 && rh > 0;
    if (stitching) {
        fx0 = StitchFrequency(fx0, rw);
        fy0 = StitchFrequency(fy0, rh);
        stitch0.width = static_cast<int32_t>(std::lrint(rw * fx0));
        stitch0.height = static_cast<int32_t>(std::lrint(rh * fy0));
        stitch0.wrapX = stitch0.width + static_cast<int32_t>(kPerlinOffset);
        stitch0.wrapY = stitch0.height + static_cast<int32_t>(kPerlinOffset);
    }
    const int32_t width = area.xmax - area.xmin;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint32_t* row = RowAt(canvas, area.xmin, y, width);
        if (row == nullptr) break;
        for (int32_t xi = 0; xi < width; ++xi) {
            const double px = area.xmin + xi - rect.xmin, py = y - rect.ymin;
            double sums[4] = {0, 0, 0, 0};
            double fx = fx0, fy = fy0, amplitude = 255;
            Stitch st = stitch0;
            for (int32_t o = 0; o < octaves; ++o) {
                const double tx = (xOffsets[o] + px) * fx + kPerlinOffset, ty = (yOffsets[o] + py) * fy + kPerlinOffset;
                for (int c = 0; c < channels; ++c) {
                    const double v = Noise2(*tables, c, tx, ty, stitching ? &st : nullptr);
                    sums[c] += (fractal ? v : std::fabs(v)) * amplitude;
                }
                amplitude *= 0.5;
                fx *= 2;
                fy *= 2;
                if (stitching) {
                    // Held to 32 bits: many octaves double the tile past them.
                    const auto twice = [](int32_t v, int64_t less) {
                        return static_cast<int32_t>(std::min<int64_t>(2 * int64_t{v} - less, INT32_MAX));
                    };
                    st.width = twice(st.width, 0);
                    st.height = twice(st.height, 0);
                    st.wrapX = twice(st.wrapX, static_cast<int64_t>(kPerlinOffset));
                    st.wrapY = twice(st.wrapY, static_cast<int64_t>(kPerlinOffset));
                }
            }
            int32_t values[4] = {0, 0, 0, 255};
            for (int c = 0; c < channels; ++c) {
                const long v = fractal ? std::lrint(sums[c] + 255) >> 1 : std::lrint(sums[c]);
                values[channelOf[c]] = static_cast<int32_t>(std::clamp<long>(v, -1, 256));
            }
            const int32_t alpha = std::clamp(values[3], 0, 255);
            if (grayscale) values[1] = values[2] = values[0];
            uint32_t pixel = static_cast<uint32_t>(alpha) << 24;
            for (int c = 0; c < 3; ++c) pixel |= static_cast<uint32_t>(std::clamp(values[c], 0, alpha)) << (16 - 8 * c);
            row[xi] = pixel;
        }
    }
    canvas->UnlockBits(true);
    return true;
}

int32_t PixelDissolve(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y, int32_t seed,
                      uint32_t count, uint32_t color) {
    if (src == nullptr || dst == nullptr || !FormatHandled(dst) || !FormatHandled(src)) return seed;
    SRECT s, d;
    SPOINT point;
    point.x = x;
    point.y = y;
    if (!ClipCopyRects(src->CanvasWidth(), src->CanvasHeight(), dst->CanvasWidth(), dst->CanvasHeight(), srcRect, point,
                       &s, &d))
        return seed;
    std::unique_ptr<PixelCanvas> converted;
    PixelCanvas* source = src;
    if (src != dst && src->PixelFormat() != dst->PixelFormat()) {
        converted = PixelCanvas::Create(s.xmax - s.xmin, s.ymax - s.ymin, dst->PixelFormat());
        if (converted == nullptr) return seed;
        CopyCanvasArea(src, s, converted.get(), 0, 0, true);
        source = converted.get();
        s = converted->Bounds();
    }
    const int32_t w = d.xmax - d.xmin, h = d.ymax - d.ymin;
    if (w == 1 || h == 1) return seed;
    const int32_t xbits = BitCount(static_cast<uint32_t>(w - 1)), ybits = BitCount(static_cast<uint32_t>(h - 1));
    if (xbits + ybits > 32) return seed;
    const uint32_t mask = kDissolveMasks[xbits + ybits];
    if (dst->PixelFormat() == Canvas::kFormatOpaque) color |= 0xFF000000u;
    if (!dst->LockBits(d, 0)) return seed;
    if (source != dst && !source->LockBits()) {
        dst->UnlockBits(false);
        return seed;
    }
    const bool same = source == dst;
    auto process = [&](int32_t px, int32_t py) {
        uint32_t* out = RowAt(dst, d.xmin + px, d.ymin + py, 1);
        if (out == nullptr) return;
        if (same) {
            *out = color;
        } else if (const uint32_t* in = RowAt(source, s.xmin + px, s.ymin + py, 1); in != nullptr) {
            *out = *in;
        }
    };
    process(0, 0);
    uint32_t state = seed != 0 ? static_cast<uint32_t>(seed) : mask;
    const uint32_t xmask = xbits >= 32 ? 0xFFFFFFFFu : (1u << xbits) - 1;
    uint32_t processed = 0;
    // The register visits each non-zero state once per period, so the count is reached unless it
    // exceeds the rectangle; then one whole period ends the walk.
    const uint64_t period = xbits + ybits >= 32 ? UINT32_MAX : (uint64_t{1} << (xbits + ybits)) - 1;
    uint64_t steps = 0;
    while (processed != count && steps <= period) {
        const uint32_t px = state & xmask, py = xbits >= 32 ? 0 : state >> xbits;
        if (px < static_cast<uint32_t>(w) && py < static_cast<uint32_t>(h)) {
            process(static_cast<int32_t>(px), static_cast<int32_t>(py));
            ++processed;
        }
        state = (state >> 1) ^ ((state & 1) ? mask : 0);
        ++steps;
    }
    if (source != dst) source->UnlockBits(false);
    dst->UnlockBits(true);
    return static_cast<int32_t>(state);
}
