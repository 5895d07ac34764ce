#include "core/raster/BitmapFill.h"

#include <algorithm>
#include <cmath>

#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "core/raster/VideoSource.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kHalf = 0x8000;
constexpr int64_t kOne = 0x10000;
// Box-filter positions stay well inside 32 bits whatever the matrix.
constexpr int64_t kPositionLimit = int64_t{1} << 30;
// Span samplers take 16.16 positions: bitmaps up to this size either way.
constexpr int32_t kMaxSampledSide = 32766;

int64_t Wrap(int64_t u, int64_t size) {
    const int64_t period = size * kOne;
    const int64_t r = u % period;
    return r < 0 ? r + period : r;
}

void ApplyTable(const std::unique_ptr<ColorTransformTable>& table, RPixel* span, int32_t n) {
    if (table != nullptr) table->ApplyToSpan(span, n);
}

// The footprint's average for the n pixels from the first one's centre (u, v).
void BoxSpan(BitmapFillData* data, SBitmap* bitmap, int64_t u, int64_t v, bool clipped, int32_t n, RPixel* span) {
    const BitmapSampler& s = data->sampling;
    const int64_t fw = std::max(std::abs(int64_t{s.du}), std::abs(int64_t{s.du2}));
    const int64_t fh = std::max(std::abs(int64_t{s.dv}), std::abs(int64_t{s.dv2}));
    u -= fw / 2, v -= fh / 2;
    if (!clipped) u = Wrap(u, bitmap->GetWidth()), v = Wrap(v, bitmap->GetHeight());
    int32_t position[2] = {static_cast<int32_t>(std::clamp(u, -kPositionLimit, kPositionLimit)),
                           static_cast<int32_t>(std::clamp(v, -kPositionLimit, kPositionLimit))};
    // Steps of a huge matrix would leave 32 bits within a span: such pixels go one at a time.
    const bool far = std::abs(int64_t{s.du}) * n + kPositionLimit > INT32_MAX ||
                     std::abs(int64_t{s.dv}) * n + kPositionLimit > INT32_MAX;
    if (!far) {
        SampleBoxFiltered(&data->sampling, position, n, span);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        int64_t pu = u + int64_t{s.du} * i, pv = v + int64_t{s.dv} * i;
        if (!clipped) pu = Wrap(pu, bitmap->GetWidth()), pv = Wrap(pv, bitmap->GetHeight());
        int32_t at[2] = {static_cast<int32_t>(std::clamp(pu, -kPositionLimit, kPositionLimit)),
                         static_cast<int32_t>(std::clamp(pv, -kPositionLimit, kPositionLimit))};
        SampleBoxFiltered(&data->sampling, at, 1, span + i);
    }
}
}  // namespace

void ChooseMipLevel(BitmapFillData* data, int32_t contentVersion) {
    data->mipLevel = 0;
    data->sampled = data->bitmap;
    data->sampleInverse = data->inverse;
    SBitmap* bitmap = data->bitmap;
    if (bitmap == nullptr || contentVersion < BitmapFillData::kMipVersion) return;
    const uint32_t format = bitmap->GetFormat();
    if (format != SBitmap::kFormat8BitIndexed && format != SBitmap::kFormat16Bit && format != SBitmap::kFormat32Bit)
        return;
    GeomMatrix& m = data->sampleInverse;
    const double a = m.a, b = m.b, c = m.c, d = m.d;
    int64_t s = static_cast<int64_t>(std::sqrt(std::min({a * a + b * b, a * a + c * c, c * c + d * d, b * b + d * d})));
    while (s >= 2 * kOne) {
        SBitmap* mip = bitmap->GetMipmap(nullptr);
        if (mip == nullptr) break;
        m.a /= 2, m.b /= 2, m.c /= 2, m.d /= 2, m.tx /= 2, m.ty /= 2;
        ++data->mipLevel;
        bitmap = mip;
        s >>= 1;
    }
    data->sampled = bitmap;
}

namespace {

// Where pixel (x, row) is sampled, 16.16 bitmap pixels: its mapped corner, moved by the
// sampling record's offsets when they apply.
void SamplePoint(const BitmapFillData& data, const GeomMatrix& m, int64_t x, int64_t row, int64_t* u, int64_t* v) {
    *u = int64_t{m.a} * x + int64_t{m.c} * row + m.tx;
    *v = int64_t{m.b} * x + int64_t{m.d} * row + m.ty;
    if ((data.paintFlags & BitmapFillData::kPaintCentreOffsets) != 0)
        *u += data.sampling.offsetU, *v += data.sampling.offsetV;
}

}  // namespace

void SetCentreOffsets(BitmapFillData* data, int32_t contentVersion) {
    if (contentVersion < BitmapFillData::kCentreOffsetVersion) return;
    data->paintFlags |= BitmapFillData::kPaintCentreOffsets;
    // Half a step right and half a step down: where the pixel's centre maps, for any rotation.
    int64_t offsetU = (int64_t{data->sampling.du} + data->sampling.du2) / 2;
    int64_t offsetV = (int64_t{data->sampling.dv} + data->sampling.dv2) / 2;
    if ((data->paintFlags & BitmapFillData::kPaintSmoothed) != 0) offsetU -= kHalf, offsetV -= kHalf;
    data->sampling.offsetU = static_cast<int32_t>(std::clamp<int64_t>(offsetU, INT32_MIN, INT32_MAX));
    data->sampling.offsetV = static_cast<int32_t>(std::clamp<int64_t>(offsetV, INT32_MIN, INT32_MAX));
}

namespace {

// One pixel sampled on its own: clamped to the bitmap's edges (clipped) or wrapped by whole
// periods (repeated), through the bitmap's own fetch and bilinear sample.
void SampleOnePixel(SBitmap* bitmap, VideoSource* video, int64_t u, int64_t v, bool clipped, bool smoothed,
                    const SBitmap::Sampling& sampling, RPixel* out) {
    const int64_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (!clipped) u = Wrap(u, w), v = Wrap(v, h);
    if (video != nullptr) {
        // A video's pictures are sampled nearest.
        uint32_t word = 0;
        if (!video->ReadPixel(static_cast<int32_t>(std::clamp<int64_t>(u >> 16, 0, w - 1)),
                              static_cast<int32_t>(std::clamp<int64_t>(v >> 16, 0, h - 1)), &word))
            word = 0;
        for (int32_t lane = 0; lane < 4; ++lane) out->lane[lane] = static_cast<uint16_t>((word >> (8 * lane)) & 0xFF);
        return;
    }
    if (smoothed) {
        // Bilinear between bitmap pixel centres; clamped at the edges.
        const int64_t cu = std::clamp<int64_t>(u, -kOne, w * kOne);
        const int64_t cv = std::clamp<int64_t>(v, -kOne, h * kOne);
        bitmap->SamplePixel(static_cast<int32_t>(cu), static_cast<int32_t>(cv), out->lane, &sampling);
    } else {
        const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(u >> 16, 0, w - 1));
        const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(v >> 16, 0, h - 1));
        bitmap->FetchPixel(col, r, out->lane);
    }
}

// How many samples c + d * i (i = 0, 1, ...) stay in [0, period), c being inside.
int64_t StepsInside(int64_t c, int64_t d, int64_t period) {
    if (d > 0) return (period - 1 - c) / d + 1;
    if (d < 0) return c / -d + 1;
    return INT64_MAX;
}

// The fill's sampling record as the painting thread's raster reads it: a video source keeps a
// scratch row per painting thread, and thread copies of the fill share its type data.
struct ThreadSampling {
    BitmapSampler own;
    BitmapSampler* use;
    ThreadSampling(BitmapFillData* data, RRaster* raster) : use(&data->sampling) {
        if (data->sampling.video == nullptr || data->sampling.raster == raster) return;
        own = data->sampling;
        own.raster = raster;
        use = &own;
    }
};

// Where a run's samples go: wide pixels into a span buffer.
struct SpanSink {
    BitmapFillData* data;
    RPixel* span;
    BitmapSampler* sampling;
    void Run(int64_t pu, int64_t pv, int32_t count, int32_t at) {
        int32_t position[2] = {static_cast<int32_t>(pu), static_cast<int32_t>(pv)};
        data->sampler(sampling, position, count, span + at);
    }
    void One(const RPixel& p, int32_t at) { span[at] = p; }
};

// Or packed straight into the target row through the fill's converter: an opaque fill's pixels.
struct RowSink {
    BitmapFillData* data;
    uint32_t* row;
    BitmapSampler* sampling;
    void Run(int64_t pu, int64_t pv, int32_t count, int32_t at) {
        int32_t position[2] = {static_cast<int32_t>(pu), static_cast<int32_t>(pv)};
        data->converter(sampling, position, count, row + at);
    }
    void One(const RPixel& p, int32_t at) {
        PackPixels32(row + at, &p, 1);
        row[at] |= 0xFF000000u;
    }
};

// The run through the fill's span sampler (or converter): a clipped bitmap's pixels outside it one
// at a time from either end (the samples along a run enter and leave the bitmap once), the middle
// in one call; a repeated bitmap in chunks that never cross a tile's edge.
template <class Sink>
void SampledSpan(BitmapFillData* data, SBitmap* bitmap, int64_t u, int64_t v, bool clipped, bool smoothed,
                 const SBitmap::Sampling& sampling, int32_t n, Sink sink) {
    const int64_t du = data->sampling.du, dv = data->sampling.dv;
    const int64_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (clipped) {
        // Bilinear samples need the next column and row inside as well.
        const int64_t s = smoothed ? 1 : 0;
        auto inside = [&](int32_t i) {
            const int64_t pu = u + du * i, pv = v + dv * i;
            return pu >= 0 && pv >= 0 && (pu >> 16) < w - s && (pv >> 16) < h - s;
        };
        auto one = [&](int32_t i) {
            RPixel p;
            SampleOnePixel(bitmap, data->sampling.video, u + du * i, v + dv * i, true, smoothed, sampling, &p);
            sink.One(p, i);
        };
        int32_t left = 0, right = n;
        for (; left < right && !inside(left); ++left) one(left);
        for (; right > left && !inside(right - 1); --right) one(right - 1);
        if (left < right) sink.Run(u + du * left, v + dv * left, right - left, left);
        return;
    }
    const int64_t periodU = w * kOne, periodV = h * kOne;
    for (int32_t i = 0; i < n;) {
        const int64_t pu = Wrap(u + du * i, w), pv = Wrap(v + dv * i, h);
        const int64_t count = std::min({int64_t{n - i}, StepsInside(pu, du, periodU), StepsInside(pv, dv, periodV)});
        sink.Run(pu, pv, static_cast<int32_t>(count), i);
        i += static_cast<int32_t>(count);
    }
}

// Where a run starts in the sampled bitmap and how it is sampled.
struct RunStart {
    SBitmap* bitmap = nullptr;
    const GeomMatrix* m = nullptr;
    int64_t u = 0, v = 0;
    bool clipped = false, smoothed = false;
    // The footprint's average (minified, smoothed, box-filtered).
    bool boxed = false;
    // Through the span sampler; otherwise pixel by pixel.
    bool spans = false;
};

bool StartRun(RFill* fill, BitmapFillData* data, int32_t x0, RunStart* run) {
    SBitmap* bitmap = data == nullptr ? nullptr : data->sampled != nullptr ? data->sampled : data->bitmap;
    if (bitmap == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return false;
    const GeomMatrix& m = data->sampled != nullptr ? data->sampleInverse : data->inverse;
    ZORVEL_ASSERT(!m.IsFloat());
    run->bitmap = bitmap;
    run->m = &m;
    SamplePoint(*data, m, x0, fill->raster->rowY, &run->u, &run->v);
    run->clipped = (data->style & BitmapFillData::kStyleClipped) != 0;
    run->smoothed = (data->paintFlags & BitmapFillData::kPaintSmoothed) != 0;
    run->boxed =
        run->smoothed && (data->paintFlags & BitmapFillData::kPaintBoxFilter) != 0 && SamplerMinifies(data->sampling);
    run->spans = !run->boxed && data->sampler != nullptr && bitmap == data->sampling.bitmap &&
                 m.a == data->sampling.du && m.b == data->sampling.dv;
    return true;
}

}  // namespace

SBitmap* ShownPixels(SBitmap* bitmap) {
    constexpr int32_t kMaxChain = 16;
    for (int32_t depth = 0; bitmap != nullptr && bitmap->GetFormat() == SBitmap::kFormatSurface; ++depth) {
        SBitmap* source = bitmap->GetSource();
        if (depth == kMaxChain || source == nullptr || source->m_lost) return nullptr;
        bitmap = source;
    }
    return bitmap;
}

bool BitmapFillIsOpaque(const SBitmap* bitmap, const ColorTransform& transform, const VideoSource* video) {
    if (video != nullptr) {
        if (!video->IsOpaque() || bitmap->m_transparentBorder) return false;
    } else {
        const SBitmap* shown = ShownPixels(const_cast<SBitmap*>(bitmap));
        if (shown == nullptr || !shown->m_allOpaque || shown->m_hasTransparency || shown->m_transparentBorder ||
            bitmap->m_transparentBorder)
            return false;
    }
    const ColorTransform::Pair& alpha = transform.channel[ColorTransform::kAlpha];
    return transform.IsIdentity() || (alpha.mul >= ColorTransform::kUnitMultiplier && alpha.add >= 0);
}

void ChooseSpanSampler(BitmapFillData* data, bool opaque, int32_t pixelFormat) {
    data->sampler = nullptr;
    data->converter = nullptr;
    SBitmap* bitmap = data->sampled;
    if (bitmap == nullptr || bitmap->m_transparentBorder) return;
    const uint32_t format = bitmap->GetFormat();
    const bool surfacePixels = data->sourceBits != nullptr || data->sampling.video != nullptr;
    if (format == SBitmap::kFormatSurface ? !surfacePixels : bitmap->LockedBits() == nullptr) return;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (w < 1 || h < 1 || w > kMaxSampledSide || h > kMaxSampledSide) return;
    const bool smoothed = (data->paintFlags & BitmapFillData::kPaintSmoothed) != 0;
    // Minified smoothed pixels average what they cover, pixel by pixel.
    if (smoothed && SamplerMinifies(data->sampling)) return;
    data->sampler = SpanSamplerFor(format, smoothed);
    if (data->sampler == nullptr || !opaque || data->colorTable != nullptr || format >= 7) return;
    const RasterRoutineTables& t = RasterRoutines();
    const int32_t layout = pixelFormat == 1 ? 1 : 0;
    data->converter =
        smoothed ? ((data->paintFlags & BitmapFillData::kPaintBoxFilter) == 0 ? t.smoothConverters[format] : nullptr)
                 : t.converters[layout][format];
}

void BitmapSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    auto* data = static_cast<BitmapFillData*>(fill->typeData);
    RunStart run;
    if (!StartRun(fill, data, x0, &run)) {
        std::fill(span, span + (x1 - x0), RPixel{});
        return;
    }
    const int32_t n = x1 - x0;
    if (run.boxed) {
        // The footprint is taken from the pixel's centre: the smoothed sample point is half a
        // bitmap pixel before it.
        BoxSpan(data, run.bitmap, run.u + kHalf, run.v + kHalf, run.clipped, n, span);
        // The average of opaque pixels is opaque (the division's rounding can leave it at 254).
        if (fill->blendMode == RFill::kBlendOpaque)
            for (int32_t i = 0; i < n; ++i) span[i].lane[RPixel::kAlpha] = 255;
        ApplyTable(data->colorTable, span, n);
        return;
    }
    const GeomMatrix& m = *run.m;
    const SBitmap::Sampling sampling{m.a, m.b, m.c, m.d};
    if (run.spans) {
        ThreadSampling thread(data, fill->raster);
        SampledSpan(data, run.bitmap, run.u, run.v, run.clipped, run.smoothed, sampling, n,
                    SpanSink{data, span, thread.use});
    } else {
        for (int32_t i = 0; i < n; ++i)
            SampleOnePixel(run.bitmap, data->sampling.video, run.u + int64_t{m.a} * i, run.v + int64_t{m.b} * i,
                           run.clipped, run.smoothed, sampling, span + i);
    }
    ApplyTable(data->colorTable, span, n);
}

void BitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque) {
    RRaster* r = fill->raster;
    if (r == nullptr || r->rowPixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    auto* data = static_cast<BitmapFillData*>(fill->typeData);
    RunStart run;
    if (x1 > x0 && data != nullptr && data->converter != nullptr && StartRun(fill, data, x0, &run) && run.spans) {
        // Straight into the row: the converter's pixels are the fill's, opaque and untransformed.
        const GeomMatrix& m = *run.m;
        ThreadSampling thread(data, r);
        SampledSpan(data, run.bitmap, run.u, run.v, run.clipped, run.smoothed, SBitmap::Sampling{m.a, m.b, m.c, m.d},
                    x1 - x0, RowSink{data, r->rowPixels + r->xOrigin + x0, thread.use});
        return;
    }
    RPixel span[kSpanPixels];
    for (int32_t a = x0; a < x1; a += kSpanPixels) {
        const int32_t b = std::min(x1, a + kSpanPixels);
        BitmapSpan(fill, a, b, span);
        r->writeSpan(r, a, b, span, opaque);
    }
}

void BitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    RPixel own[kSpanPixels];
    const int32_t n = std::min(x1 - x0, kSpanPixels);
    BitmapSpan(fill, x0, x0 + n, own);
    ComposeFillSpan(fill, own, span, n);
}

void BitmapCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    if (x1 - x0 > kSpanPixels) {
        ZORVEL_ASSERT_FAILED();
        x1 = x0 + kSpanPixels;
    }
    if (x1 > x0) BitmapSpan(fill, x0, x1, span);
}

void BitmapCompositeSpanUnscaled32(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    auto* data = static_cast<BitmapFillData*>(fill->typeData);
    SBitmap* bitmap = data != nullptr ? data->sampled : nullptr;
    const int32_t n = x1 - x0;
    if (fill->blendMode != RFill::kBlendNormal || fill->blendLayers != nullptr || bitmap == nullptr || n <= 0 ||
        n > kSpanPixels) {
        BitmapCompositeSpan(fill, x0, x1, span);
        return;
    }
    const GeomMatrix& m = data->sampleInverse;
    ZORVEL_ASSERT(!m.IsFloat());
    const int64_t row = fill->raster->rowY;
    // The first pixel's sample point, as the sampler takes it.
    int64_t u = 0, v = 0;
    SamplePoint(*data, m, x0, row, &u, &v);
    const int64_t column = u >> 16, line = v >> 16;
    if (u < 0 || v < 0 || line >= bitmap->GetHeight() || column + n > bitmap->GetWidth()) {
        BitmapCompositeSpan(fill, x0, x1, span);
        return;
    }
    const uint8_t* bits = bitmap->LockedBits();
    if (bits == nullptr || line >= bitmap->GetHeight() || column + n > bitmap->GetWidth()) {
        ZORVEL_ASSERT(bits == nullptr);
        BitmapCompositeSpan(fill, x0, x1, span);
        return;
    }
    const uint8_t* p = bits + line * bitmap->GetRowBytes() + column * 4;
    for (int32_t i = 0; i < n; ++i, p += 4) {
        const uint32_t alpha = p[3];
        const uint32_t inverse = alpha > 256 ? 0 : 256 - alpha;
        for (int k = 0; k < 4; ++k)
            span[i].lane[k] = static_cast<uint16_t>((p[k] + ((span[i].lane[k] * inverse) >> 8)) & 0xFF);
    }
}

void BitmapPixelColor(RFill* fill, int32_t x) { BitmapSpan(fill, x, x + 1, &fill->color); }

void BitmapFillData::ReleaseHolder() {
    // The sampler reads the locked pixels: without the lock pixels go one by one.
    sampler = nullptr;
    converter = nullptr;
    sourceBits = nullptr;
    if (holder == nullptr) return;
    if (holder->bitmap != nullptr) holder->bitmap->UnlockBits();
    SBitmapHolder::Release(holder, false);
    holder = nullptr;
}

void PerspectiveBitmapFillData::ReleaseHolder() {
    if (holder == nullptr) return;
    if (holder->bitmap != nullptr) holder->bitmap->UnlockBits();
    SBitmapHolder::Release(holder, false);
    holder = nullptr;
}

void PerspBitmapCopySpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const int32_t n = x1 - x0;
    if (n <= 0) return;
    auto* data = static_cast<PerspectiveBitmapFillData*>(fill->typeData);
    SBitmap* bitmap = data != nullptr ? data->bitmap : nullptr;
    int32_t written = 0;
    if (bitmap != nullptr && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) {
        const float* m = data->matrix;
        const float X = static_cast<float>(x0) + data->offsetX;
        const float Y = static_cast<float>(fill->raster->rowY) + data->offsetY;
        ProjectiveState st;
        st.U = m[0] * X + m[1] * Y + m[2];
        st.V = m[3] * X + m[4] * Y + m[5];
        st.W = m[6] * X + m[7] * Y + m[8];
        st.dU = m[0], st.dV = m[3], st.dW = m[6];
        st.width = bitmap->GetWidth(), st.height = bitmap->GetHeight();
        st.clipped = (data->style & BitmapFillData::kStyleClipped) != 0;
        const uint8_t* pixels = bitmap->GetBits();
        const int32_t rowBytes = bitmap->GetRowBytes();
        const uint8_t* limit = pixels == nullptr ? nullptr
                               : rowBytes >= 0   ? pixels + int64_t{rowBytes} * st.height
                                                 : pixels + int64_t{rowBytes} * (st.height - 1);
        const bool small = st.width < 32767 && st.height < 32767;
        switch (bitmap->GetFormat()) {
        case SBitmap::kFormat32Bit:
            written = SampleProjective32(&st, pixels, rowBytes, n, span,
                                         (data->paintFlags & BitmapFillData::kPaintSmoothed) != 0, small, limit);
            break;
        case SBitmap::kFormat16Bit: written = SampleProjective16(&st, pixels, rowBytes, n, span, small, limit); break;
        default: ZORVEL_ASSERT_FAILED(); break;
        }
    }
    // What the sampler could not give is transparent.
    std::fill(span + written, span + n, RPixel{});
    if (data != nullptr) ApplyTable(data->colorTable, span, written);
}

void PerspBitmapCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    ZORVEL_ASSERT(x1 - x0 <= kSpanPixels);
    RPixel own[kSpanPixels];
    const int32_t n = std::min(x1 - x0, kSpanPixels);
    PerspBitmapCopySpan(fill, x0, x0 + n, own);
    ComposeFillSpan(fill, own, span, n);
}

void PerspBitmapDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque) {
    RRaster* r = fill->raster;
    if (r == nullptr || r->rowPixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    RPixel span[kSpanPixels];
    for (int32_t a = x0; a < x1; a += kSpanPixels) {
        const int32_t b = std::min(x1, a + kSpanPixels);
        PerspBitmapCopySpan(fill, a, b, span);
        r->writeSpan(r, a, b, span, opaque);
    }
}

void PerspBitmapPixelColor(RFill* fill, int32_t x) { PerspBitmapCopySpan(fill, x, x + 1, &fill->color); }
