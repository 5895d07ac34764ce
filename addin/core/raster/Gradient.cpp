#include "core/raster/Gradient.h"

#include <algorithm>
#include <cmath>

#include "core/raster/GradRampHashTable.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kRampEntries = 257;

double ToLinear(double byte) {
    double x = byte / 255.0;
    double v = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    ZORVEL_ASSERT(v >= 0 && v <= 1);
    return v;
}

double ToSrgb(double x) {
    double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    ZORVEL_ASSERT(v >= 0 && v <= 1.0000001);
    return v;
}

RPixel Entry(uint32_t v) {
    RPixel p;
    for (int i = 0; i < 4; ++i) p.lane[i] = static_cast<uint16_t>((v >> (8 * i)) & 0xFF);
    return p;
}

int32_t Spread(int32_t i, uint8_t mode) {
    switch (mode & GradientFillData::kSpreadMask) {
    case GradientFillData::kSpreadReflect: return (i & 256) != 0 ? 255 - (i & 255) : i & 255;
    case GradientFillData::kSpreadRepeat: return i & 255;
    default: return std::clamp(i, 0, 256);
    }
}

GradientFillData* Data(RFill* fill) { return static_cast<GradientFillData*>(fill->typeData); }

// The device point (x, row) in 24.8 through the inverse matrix.
void MapStart(const GradientFillData& g, int32_t x, int32_t row, int64_t* gx, int64_t* gy) {
    int32_t mx = 0, my = 0;
    MapPointFixed(g.inverse, static_cast<int32_t>(static_cast<uint32_t>(x) * 256),
                  static_cast<int32_t>(static_cast<uint32_t>(row) * 256), &mx, &my);
    *gx = mx, *gy = my;
}

// A position out of range (or not a number, from a degenerate matrix) rounds to the far end.
int32_t RoundEvenF(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(v, -1e9f, 1e9f)));
}
}  // namespace

void GradientRecord::Set(int32_t n, const int32_t* ratios, const uint32_t* colours, const double* alphas) {
    count = static_cast<uint8_t>(std::clamp(n, 0, kMaxStops));
    for (int32_t i = 0; i < count; ++i) {
        ratio[i] = static_cast<uint8_t>(ratios[i] & 0xFF);
        const double a = std::clamp(alphas[i], 0.0, 100.0) / 100.0 * 255.0;
        colour[i] = (colours[i] & 0xFFFFFF) | (static_cast<uint32_t>(a) << 24);
    }
}

void LinearToSrgbPixel(uint32_t* pixel) {
    uint32_t v = *pixel & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        double c = ToSrgb(((*pixel >> shift) & 0xFF) / 255.0);
        v |= static_cast<uint32_t>(std::clamp(c * 255.0, 0.0, 255.0)) << shift;
    }
    *pixel = v;
}

void BuildGradientRamp(const GradientRecord& record, uint32_t ramp[kRampEntries], int32_t interpolation) {
    if (interpolation > 3) ZORVEL_ASSERT_FAILED();
    interpolation &= 3;
    if (ramp == nullptr) return;
    if (record.count == 0) {
        std::fill(ramp, ramp + kRampEntries, 0u);
        return;
    }
    const bool linear = interpolation == 1;
    int32_t stops[GradientRecord::kMaxStops][4];  // red, green, blue, alpha
    for (int32_t s = 0; s < record.count; ++s) {
        const uint32_t c = record.colour[s];
        stops[s][0] = (c >> 16) & 0xFF, stops[s][1] = (c >> 8) & 0xFF, stops[s][2] = c & 0xFF;
        stops[s][3] = c >> 24;
        if (linear) {
            for (int k = 0; k < 3; ++k) stops[s][k] = static_cast<int32_t>(255.0 * ToLinear(stops[s][k]));
        }
    }
    int32_t lower = 0, upper = 0, next = 1;
    int32_t rL = 0, rU = record.ratio[0];
    for (int32_t i = 0; i < kRampEntries; ++i) {
        if (i > rU) {
            lower = upper, rL = rU;
            if (next < record.count) {
                upper = next++;
                rU = record.ratio[upper];
            } else {
                rU = 256;
            }
        }
        const int32_t d = rU - rL;
        int32_t ch[4];
        for (int k = 0; k < 4; ++k) {
            ch[k] = d <= 0 ? stops[lower][k] : ((rU - i) * stops[lower][k] + (i - rL) * stops[upper][k]) / d;
        }
        uint32_t v = static_cast<uint32_t>(ch[3]) << 24 | static_cast<uint32_t>(ch[0]) << 16 |
                     static_cast<uint32_t>(ch[1]) << 8 | static_cast<uint32_t>(ch[2]);
        if (linear) LinearToSrgbPixel(&v);
        const uint32_t a = v >> 24;
        if (a == 0) {
            v = 0;
        } else if (a != 255) {
            uint32_t out = a << 24;
            for (int shift : {16, 8, 0}) out |= ((((v >> shift) & 0xFF) * (a + 1)) >> 8) << shift;
            v = out;
        }
        ramp[i] = v;
    }
}

void BuildGradientRampHQ(const GradientRecord& record, GradientRampHQ ramp[kRampEntries], int32_t interpolation) {
    if (interpolation > 3) ZORVEL_ASSERT_FAILED();
    interpolation &= 3;
    if (ramp == nullptr) return;
    if (record.count == 0) {
        for (int32_t i = 0; i < kRampEntries; ++i) ramp[i][0] = ramp[i][1] = ramp[i][2] = ramp[i][3] = 0;
        return;
    }
    const bool linear = interpolation == 1;
    float stops[GradientRecord::kMaxStops][4];  // red, green, blue, alpha
    for (int32_t s = 0; s < record.count; ++s) {
        const uint32_t c = record.colour[s];
        const int32_t bytes[4] = {static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
                                  static_cast<int32_t>(c & 0xFF), static_cast<int32_t>(c >> 24)};
        for (int k = 0; k < 4; ++k) {
            // Linear light in whole 255ths, as the 8-bit ramp has it.
            stops[s][k] = k < 3 && linear ? std::trunc(static_cast<float>(255.0 * ToLinear(bytes[k])))
                                          : static_cast<float>(bytes[k]);
        }
    }
    int32_t lower = 0, upper = 0, next = 1;
    int32_t rL = 0, rU = record.ratio[0];
    for (int32_t i = 0; i < kRampEntries; ++i) {
        if (i > rU) {
            lower = upper, rL = rU;
            if (next < record.count) {
                upper = next++;
                rU = record.ratio[upper];
            } else {
                rU = 256;
            }
        }
        const int32_t d = rU - rL;
        float ch[4];
        for (int k = 0; k < 4; ++k) {
            ch[k] =
                d <= 0 ? stops[lower][k]
                       : (static_cast<float>(rU - i) * stops[lower][k] + static_cast<float>(i - rL) * stops[upper][k]) /
                             static_cast<float>(d);
        }
        if (linear) {
            for (int k = 0; k < 3; ++k)
                ch[k] = static_cast<float>(255.0 * ToSrgb(std::clamp(ch[k] / 255.0f, 0.0f, 1.0f)));
        }
        const float a = ch[3];
        if (a <= 0) {
            ch[0] = ch[1] = ch[2] = 0;
        } else if (a < 255) {
            // Exact premultiplication: a channel never exceeds its alpha.
            for (int k = 0; k < 3; ++k) ch[k] *= a / 255.0f;
        }
        for (int k = 0; k < 4; ++k) ramp[i][k] = ch[k];
    }
}

void GradientFillData::ReleaseRamps() {
    if (rampOwner != nullptr && ramp != nullptr) rampOwner->Release(ramp);
    rampOwner = nullptr;
    ramp = nullptr;
    rampHQ.reset();
}

void GradientSpanLinear(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->ramp == nullptr || x1 <= x0) return;
    int64_t gx, gy;
    MapStart(*g, x0, fill->raster->rowY, &gx, &gy);
    const int64_t step = g->inverse.a >> 8;
    if (step == 0) {
        const RPixel p = Entry(g->ramp[Spread(static_cast<int32_t>((gx >> 15) + 128), g->mode)]);
        std::fill(span, span + (x1 - x0), p);
        return;
    }
    for (int32_t x = x0; x < x1; ++x, gx += step) {
        // Far positions stay far: the index is clamped before it is spread.
        const int64_t i = std::clamp<int64_t>((gx >> 15) + 128, -(int64_t{1} << 30), int64_t{1} << 30);
        span[x - x0] = Entry(g->ramp[Spread(static_cast<int32_t>(i), g->mode)]);
    }
}

void GradientSpanRadial(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->ramp == nullptr || x1 <= x0) return;
    // Radial spreads other than pad are painted as pad.
    ZORVEL_ASSERT((g->mode & GradientFillData::kSpreadMask) == 0);
    int64_t gx, gy;
    MapStart(*g, x0, fill->raster->rowY, &gx, &gy);
    const double X = gx * 0x1p-22, Y = gy * 0x1p-22, dX = g->inverse.a * 0x1p-30, dY = g->inverse.b * 0x1p-30;
    float A = static_cast<float>(X * X + Y * Y);
    float dA = static_cast<float>(2 * (X * dX + Y * dY) + (dX * dX + dY * dY));
    const float d2 = static_cast<float>(2 * (dX * dX + dY * dY));
    for (int32_t x = x0; x < x1; ++x) {
        const float r = std::sqrt(std::max(A, 0.001f));
        const float v = std::clamp(r * 256.0f, 0.001f, 256.0f);
        span[x - x0] = Entry(g->ramp[std::clamp(RoundEvenF(v), 0, 256)]);
        A += dA;
        dA += d2;
    }
}

void GradientSpanFocal(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->ramp == nullptr || x1 <= x0) return;
    int64_t gx, gy;
    MapStart(*g, x0, fill->raster->rowY, &gx, &gy);
    const double f = std::clamp<int32_t>(g->focal, -250, 250) / 256.0;
    const double X = gx * 0x1p-22, Y = gy * 0x1p-22, dX = g->inverse.a * 0x1p-30, dY = g->inverse.b * 0x1p-30;
    const double h = 1 / (1 - f * f), l = X - f;
    const double t0 = f * l * h, dt0 = dX * f * h;
    float t = static_cast<float>(t0), dt = static_cast<float>(dt0);
    float A = static_cast<float>(t0 * t0 + h * (l * l + Y * Y));
    float dA = static_cast<float>(h * (dX * dX + dY * dY) + 2 * h * (l * dX + Y * dY) + dt0 * dt0 + 2 * t0 * dt0);
    const float d2 = static_cast<float>(2 * h * (dX * dX + dY * dY) + 2 * dt0 * dt0);
    const bool pad = (g->mode & GradientFillData::kSpreadMask) == 0;
    for (int32_t x = x0; x < x1; ++x) {
        float v = (std::sqrt(std::max(A, 0.0f)) + t) * 256.0f;
        if (pad) v = std::clamp(v, 0.001f, 256.0f);
        span[x - x0] = Entry(g->ramp[Spread(RoundEvenF(v), g->mode)]);
        t += dt;
        A += dA;
        dA += d2;
    }
}

namespace {
// The 8 x 8 ordered dither, in 64ths.
constexpr uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

float SpreadHQ(float t, uint8_t mode) {
    if (std::isnan(t)) return 0;
    switch (mode & GradientFillData::kSpreadMask) {
    case GradientFillData::kSpreadReflect: {
        const float a = std::min(std::fabs(t), 1e7f);
        const float whole = std::floor(a);
        const float frac = a - whole;
        return std::fmod(whole, 2.0f) != 0 ? 1 - frac : frac;
    }
    case GradientFillData::kSpreadRepeat: {
        const float c = std::clamp(t, -1e7f, 1e7f);
        return c - std::floor(c);
    }
    default: return std::clamp(t, 0.0f, 1.0f);
    }
}

// The dithered colour at spread position t of pixel x of the row.
RPixel ShadeHQ(const GradientRampHQ* ramp, float t, int32_t x, int32_t row) {
    const float p = t >= 1 ? 256.0f - 0x1p-15f : t * 256.0f;
    const int32_t i = std::clamp(static_cast<int32_t>(std::floor(p)), 0, 255);
    const float w = p - static_cast<float>(i);
    const int32_t j = i + 1;
    const float d = kDither[row & 7][x & 7] / 64.0f;
    static constexpr int32_t kLaneOf[4] = {RPixel::kRed, RPixel::kGreen, RPixel::kBlue, RPixel::kAlpha};
    RPixel out;
    for (int k = 0; k < 4; ++k) {
        const float v = std::floor(ramp[i][k] + (ramp[j][k] - ramp[i][k]) * w + d);
        out.lane[kLaneOf[k]] = static_cast<uint16_t>(static_cast<int32_t>(std::clamp(v, 0.0f, 255.0f)) & 0xFF);
    }
    return out;
}

void PaintGradient(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const bool hq = fill->raster != nullptr && fill->raster->aa >= 8;
    switch (Data(fill)->kind) {
    case GradientFillData::kRadial:
        hq ? GradientSpanRadialHQ(fill, x0, x1, span) : GradientSpanRadial(fill, x0, x1, span);
        break;
    case GradientFillData::kFocal:
        hq ? GradientSpanRadialHQ(fill, x0, x1, span) : GradientSpanFocal(fill, x0, x1, span);
        break;
    default: hq ? GradientSpanLinearHQ(fill, x0, x1, span) : GradientSpanLinear(fill, x0, x1, span); break;
    }
}
}  // namespace

void GradientSpanLinearHQ(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->rampHQ == nullptr || x1 <= x0) return;
    int64_t gx, gy;
    const int32_t row = fill->raster->rowY;
    MapStart(*g, x0, row, &gx, &gy);
    const int64_t step = g->inverse.a >> 8;
    for (int32_t x = x0; x < x1; ++x, gx += step) {
        const float t = static_cast<float>(static_cast<double>(gx) * 0x1p-23) + 0.5f;
        span[x - x0] = ShadeHQ(g->rampHQ.get(), SpreadHQ(t, g->mode), x, row);
    }
}

void GradientSpanRadialHQ(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->rampHQ == nullptr || x1 <= x0) return;
    int64_t gx, gy;
    const int32_t row = fill->raster->rowY;
    MapStart(*g, x0, row, &gx, &gy);
    // A focal point on the circle (-256) would divide by zero: it stays just inside.
    const double f = g->kind == GradientFillData::kFocal ? std::clamp<int32_t>(g->focal, -255, 255) / 256.0 : 0.0;
    const double X = gx * 0x1p-22, Y = gy * 0x1p-22, dX = g->inverse.a * 0x1p-30, dY = g->inverse.b * 0x1p-30;
    const double h = 1 / (1 - f * f), l = X - f;
    double t = f * l * h;
    const double dt = dX * f * h;
    double A = t * t + h * (l * l + Y * Y);
    double dA = h * (dX * dX + dY * dY) + 2 * h * (l * dX + Y * dY) + dt * dt + 2 * t * dt;
    const double d2 = 2 * h * (dX * dX + dY * dY) + 2 * dt * dt;
    for (int32_t x = x0; x < x1; ++x) {
        const float s = static_cast<float>(std::sqrt(std::max(A, 0.0)) + t);
        span[x - x0] = ShadeHQ(g->rampHQ.get(), SpreadHQ(s, g->mode), x, row);
        t += dt;
        A += dA;
        dA += d2;
    }
}

void GradientDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque) {
    if (fill->raster == nullptr || fill->raster->rowPixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    RPixel span[kSpanPixels];
    for (int32_t a = x0; a < x1; a += kSpanPixels) {
        const int32_t b = std::min(x1, a + kSpanPixels);
        PaintGradient(fill, a, b, span);
        fill->raster->writeSpan(fill->raster, a, b, span, opaque);
    }
}

void GradientCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    RPixel own[kSpanPixels];
    PaintGradient(fill, x0, x1, own);
    const int32_t n = x1 - x0;
    ComposeFillSpan(fill, own, span, n);
}

void GradientCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    if (x1 - x0 > kSpanPixels) {
        ZORVEL_ASSERT_FAILED();
        x1 = x0 + kSpanPixels;
    }
    if (x1 > x0) PaintGradient(fill, x0, x1, span);
}

void GradientPixelColor(RFill* fill, int32_t x) { PaintGradient(fill, x, x + 1, &fill->color); }

void GradientPixelColorHQ(RFill* fill, int32_t x) {
    const GradientFillData* g = Data(fill);
    if (g == nullptr || g->rampHQ == nullptr) return;
    if (g->kind == GradientFillData::kLinear) {
        GradientSpanLinearHQ(fill, x, x + 1, &fill->color);
    } else {
        GradientSpanRadialHQ(fill, x, x + 1, &fill->color);
    }
}
