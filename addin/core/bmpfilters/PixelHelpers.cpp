#include "core/bmpfilters/PixelHelpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/BackgroundThread.h"
#include "core/BackgroundThreadPool.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/raster/ColorTransformTable.h"
#include "core/raster/PixelRoutines.h"
#include "core/sobject/ColorTransform.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kNewestVersion = 100;
constexpr int kMaxPoolThreads = 15;
constexpr int64_t kCopySplitPixels = 65536;

std::atomic<BackgroundThreadPool*> g_pool{nullptr};
std::atomic<const CorePlayer*> g_player{nullptr};
std::atomic<int32_t> g_contentVersion{0};
// The calling thread's scope, when one is open.
thread_local FilterEnvironment t_environment;
thread_local bool t_scoped = false;

const std::array<uint32_t, 256>& ReciprocalTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t a = 1; a < 256; ++a) t[a] = 65280 / a;
        return t;
    }();
    return table;
}

// One band of a split: what a pool thread runs, in the environment of the thread that split it.
struct BandJob {
    BandWork work = nullptr;
    void* context = nullptr;
    int32_t rowOffset = 0;
    int32_t rowCount = 0;
    FilterEnvironment environment;
};

void RunBandJob(void* data) {
    auto* job = static_cast<BandJob*>(data);
    FilterEnvironmentScope scope(job->environment);
    job->work(job->context, job->rowOffset, job->rowCount);
}

void InstallBandHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetBackgroundJobHandler(kJobFilterBand, RunBandJob);
        SetBackgroundJobHandler(kJobCachedBitmapBandA, RunBandJob);
        SetBackgroundJobHandler(kJobCachedBitmapBandB, RunBandJob);
    });
}

int32_t SaturatingAdd(int32_t a, int64_t b) {
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

}  // namespace

uint32_t ScalePixelByAlpha(uint32_t pixel, uint32_t alpha) {
    if (alpha == 0) return 0;
    if (alpha >= 255) return pixel;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t t = ((pixel >> shift) & 0xFF) * alpha;
        out |= (((t + ((t + 127) >> 8) + 128) >> 8) & 0xFF) << shift;
    }
    return out;
}

uint32_t UnpremultiplyReciprocal(uint32_t alpha) { return ReciprocalTable()[alpha & 0xFF]; }

uint32_t UnpremultiplyPixel(uint32_t pixel) {
    if (pixel == 0) return 0;
    const uint32_t a = pixel >> 24;
    if (a == 255) return pixel;
    const uint32_t t = ReciprocalTable()[a];
    uint32_t out = pixel & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = std::min<uint32_t>(255, (t * ((pixel >> shift) & 0xFF) + 127) >> 8);
        out |= c << shift;
    }
    return out;
}

double DegreesToRadians(double degrees) { return std::fmod(degrees, 360.0) * std::numbers::pi / 180.0; }

void SetFilterEnvironment(const FilterEnvironment& environment) {
    g_pool.store(environment.pool);
    g_player.store(environment.player);
    g_contentVersion.store(environment.contentVersion);
}

FilterEnvironment GetFilterEnvironment() {
    if (t_scoped) return t_environment;
    return {g_pool.load(), g_player.load(), g_contentVersion.load()};
}

FilterEnvironmentScope::FilterEnvironmentScope(const FilterEnvironment& environment)
    : m_previous(t_environment), m_hadPrevious(t_scoped) {
    t_environment = environment;
    t_scoped = true;
}

FilterEnvironmentScope::FilterEnvironmentScope(const CorePlayer* player)
    : FilterEnvironmentScope(player == nullptr
                                 ? GetFilterEnvironment()
                                 : FilterEnvironment{player->globals() != nullptr ? player->globals()->threadPool()
                                                                                  : GetFilterEnvironment().pool,
                                                     nullptr, player->GetCurrentDwzVersion()}) {}

FilterEnvironmentScope::~FilterEnvironmentScope() {
    t_environment = m_previous;
    t_scoped = m_hadPrevious;
}

int32_t CurrentContentVersion() {
    const FilterEnvironment environment = GetFilterEnvironment();
    if (environment.player != nullptr) return environment.player->GetCurrentDwzVersion();
    return environment.contentVersion > 0 ? environment.contentVersion : kNewestVersion;
}

bool IsBitmapSizeAllowed(int32_t width, int32_t height) {
    return CorePlayer::IsValidBitmapSizeForVersion(CurrentContentVersion(), width, height);
}

SRECT MakeRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
    SRECT r;
    r.xmin = xmin;
    r.xmax = xmax;
    r.ymin = ymin;
    r.ymax = ymax;
    return r;
}

bool RectIsEmptyOrDegenerate(const SRECT& r) { return SRECT::IsEmpty(r) || r.xmin >= r.xmax || r.ymin >= r.ymax; }

SRECT IntersectRects(const SRECT& a, const SRECT& b) {
    if (SRECT::IsEmpty(a) || SRECT::IsEmpty(b)) return SRECT{};
    SRECT r = MakeRect(std::max(a.xmin, b.xmin), std::max(a.ymin, b.ymin), std::min(a.xmax, b.xmax),
                       std::min(a.ymax, b.ymax));
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return SRECT{};
    return r;
}

SRECT OffsetRect(const SRECT& r, int32_t dx, int32_t dy) {
    if (SRECT::IsEmpty(r)) return r;
    return MakeRect(r.xmin + dx, r.ymin + dy, r.xmax + dx, r.ymax + dy);
}

int64_t RectPixels(const SRECT& r) {
    if (RectIsEmptyOrDegenerate(r)) return 0;
    return (int64_t{r.xmax} - r.xmin) * (int64_t{r.ymax} - r.ymin);
}

SRECT MapClipped(const SRECT& mapped, const SRECT& before, const SRECT& after) {
    if (SRECT::IsEmpty(mapped) || SRECT::IsEmpty(before) || SRECT::IsEmpty(after)) return SRECT{};
    return MakeRect(mapped.xmin + (after.xmin - before.xmin), mapped.ymin + (after.ymin - before.ymin),
                    mapped.xmax + (after.xmax - before.xmax), mapped.ymax + (after.ymax - before.ymax));
}

int RectDifference(const SRECT& inner, const SRECT& outer, SRECT result[4]) {
    if (SRECT::IsEmpty(outer) || RectIsEmptyOrDegenerate(IntersectRects(inner, outer))) {
        result[0] = outer;
        return 1;
    }
    int n = 0;
    if (outer.xmin < inner.xmin) result[n++] = MakeRect(outer.xmin, outer.ymin, inner.xmin, outer.ymax);
    if (inner.xmax < outer.xmax) result[n++] = MakeRect(inner.xmax, outer.ymin, outer.xmax, outer.ymax);
    const int32_t x0 = std::max(inner.xmin, outer.xmin), x1 = std::min(inner.xmax, outer.xmax);
    if (outer.ymin < inner.ymin) result[n++] = MakeRect(x0, outer.ymin, x1, inner.ymin);
    if (inner.ymax < outer.ymax) result[n++] = MakeRect(x0, inner.ymax, x1, outer.ymax);
    return n;
}

uint8_t* GetPixelAddress(PixelCanvas* canvas, const SRECT& r, int32_t* stride) {
    if (canvas == nullptr || SRECT::IsEmpty(r)) return nullptr;
    const int32_t format = canvas->PixelFormat();
    int32_t bytesPerPixel = 4;
    if (format != 0 && format != 1) {
        ZORVEL_ASSERT_FAILED();
        bytesPerPixel = 0;
    }
    const int32_t rowBytes = canvas->RowBytes();
    const int32_t height = canvas->CanvasHeight();
    const int32_t row = canvas->IsBottomUp() ? height - r.ymin - 1 : r.ymin;
    const int64_t wide = int64_t{bytesPerPixel} * r.xmin + int64_t{rowBytes} * row;
    int32_t narrow = 0;
    int32_t product = 0;
    if (__builtin_mul_overflow(rowBytes, row, &product) || __builtin_mul_overflow(bytesPerPixel, r.xmin, &narrow) ||
        __builtin_add_overflow(narrow, product, &narrow) || narrow != wide || wide < 0) {
        PlayerTrace("Integer overflow detected\n");
        return nullptr;
    }
    // A corner off the canvas would address memory before or past its rows (a row may end at the
    // canvas's right edge).
    if (r.xmin < 0 || r.ymin < 0 || r.xmin > canvas->CanvasWidth() || r.ymin >= height) {
        PlayerTrace("Pixel address outside the canvas\n");
        return nullptr;
    }
    if (stride != nullptr) *stride = canvas->IsBottomUp() ? -rowBytes : rowBytes;
    return canvas->BaseBits() + wide;
}

void FillCanvasRect(PixelCanvas* canvas, const SRECT& r, uint32_t pixel) {
    if (canvas == nullptr || !canvas->PreparePixels()) return;
    const SRECT area = IntersectRects(r, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(area)) return;
    const int32_t format = canvas->PixelFormat();
    if (format != 0 && format != 1) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (!canvas->LockBits()) return;
    int32_t stride = 0;
    uint8_t* row = GetPixelAddress(canvas, area, &stride);
    const int32_t width = area.xmax - area.xmin;
    for (int32_t y = area.ymin; row != nullptr && y < area.ymax; ++y, row += stride) {
        if (pixel == 0) {
            std::memset(row, 0, static_cast<size_t>(width) * 4);
        } else {
            auto* words = reinterpret_cast<uint32_t*>(row);
            std::fill(words, words + width, pixel);
        }
    }
    canvas->UnlockBits(true);
}

bool ClipCopyRects(int32_t sw, int32_t sh, int32_t dw, int32_t dh, const SRECT& src, const SPOINT& point, SRECT* outSrc,
                   SRECT* outDst) {
    if (SRECT::IsEmpty(src)) return false;
    const int32_t sx0 = std::min(src.xmin, src.xmax), sx1 = std::max(src.xmin, src.xmax);
    const int32_t sy0 = std::min(src.ymin, src.ymax), sy1 = std::max(src.ymin, src.ymax);
    const int32_t cx0 = std::clamp(sx0, 0, std::max(sw, 0)), cx1 = std::clamp(sx1, 0, std::max(sw, 0));
    const int32_t cy0 = std::clamp(sy0, 0, std::max(sh, 0)), cy1 = std::clamp(sy1, 0, std::max(sh, 0));
    if (cx0 >= cx1 || cy0 >= cy1) return false;
    int32_t dx0 = SaturatingAdd(point.x, int64_t{cx0} - sx0), dy0 = SaturatingAdd(point.y, int64_t{cy0} - sy0);
    int32_t dx1 = SaturatingAdd(dx0, int64_t{cx1} - cx0), dy1 = SaturatingAdd(dy0, int64_t{cy1} - cy0);
    const int32_t ex0 = std::clamp(dx0, 0, std::max(dw, 0)), ex1 = std::clamp(dx1, 0, std::max(dw, 0));
    const int32_t ey0 = std::clamp(dy0, 0, std::max(dh, 0)), ey1 = std::clamp(dy1, 0, std::max(dh, 0));
    if (ex0 >= ex1 || ey0 >= ey1) return false;
    *outSrc = MakeRect(cx0 + (ex0 - dx0), cy0 + (ey0 - dy0), cx1 - (dx1 - ex1), cy1 - (dy1 - ey1));
    *outDst = MakeRect(ex0, ey0, ex1, ey1);
    ZORVEL_ASSERT(outSrc->xmax - outSrc->xmin == outDst->xmax - outDst->xmin &&
                  outSrc->ymax - outSrc->ymin == outDst->ymax - outDst->ymin);
    return true;
}

bool ClipBlitRects(int32_t w, int32_t h, PixelCanvas* canvas, SRECT* src, SRECT* dst) {
    if (canvas == nullptr || RectIsEmptyOrDegenerate(*src) || RectIsEmptyOrDegenerate(*dst)) return false;
    ZORVEL_ASSERT(src->xmax - src->xmin == dst->xmax - dst->xmin && src->ymax - src->ymin == dst->ymax - dst->ymin);
    const SRECT clippedSrc = IntersectRects(*src, MakeRect(0, 0, w, h));
    if (RectIsEmptyOrDegenerate(clippedSrc)) return false;
    SRECT movedDst = MapClipped(*dst, *src, clippedSrc);
    const SRECT clippedDst = IntersectRects(movedDst, canvas->Bounds());
    if (RectIsEmptyOrDegenerate(clippedDst)) return false;
    const SRECT finalSrc = MapClipped(clippedSrc, movedDst, clippedDst);
    if (RectIsEmptyOrDegenerate(finalSrc) || finalSrc.xmax - finalSrc.xmin != clippedDst.xmax - clippedDst.xmin ||
        finalSrc.ymax - finalSrc.ymin != clippedDst.ymax - clippedDst.ymin)
        return false;
    *src = finalSrc;
    *dst = clippedDst;
    return true;
}

void CopyRow(uint32_t* dst, const uint32_t* src, int32_t count) {
    if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * 4);
}

void CopyRowOpaque(uint32_t* dst, const uint32_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000u;
}

void BlendRowOver(uint32_t* dst, const uint32_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s = src[i];
        const uint32_t sa = s >> 24;
        if (sa == 255) {
            dst[i] = s;
            continue;
        }
        if (s == 0) continue;
        const uint32_t d = dst[i];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c = ((s >> shift) & 0xFF) + (((256 - sa) * ((d >> shift) & 0xFF)) >> 8);
            out |= std::min<uint32_t>(255, c) << shift;
        }
        dst[i] = out;
    }
}

bool RunRowBands(int32_t height, int64_t pixels, int64_t threshold, int jobType, BandWork work, void* context,
                 int* threadsUsed) {
    BackgroundThread* threads[kMaxPoolThreads] = {};
    int n = 0;
    const FilterEnvironment environment = GetFilterEnvironment();
    BackgroundThreadPool* pool = environment.pool;
    if (pool != nullptr && UseWorkerThreads() && pixels > threshold && height > 1) {
        InstallBandHandlers();
        n = pool->AcquireThreads(std::min(kMaxPoolThreads, height - 1), threads, false);
    }
    if (threadsUsed != nullptr) *threadsUsed = n;
    const int32_t band = height / (n + 1);
    BandJob jobs[kMaxPoolThreads];
    for (int k = 0; k < n; ++k) {
        jobs[k] = BandJob{work, context, k * band, band, environment};
        threads[k]->StartJob(jobType, &jobs[k]);
    }
    const bool result = work(context, n * band, height - n * band);
    for (int k = 0; k < n; ++k) threads[k]->WaitJob();
    return result;
}

namespace {

struct CopyJob {
    PixelCanvas* source = nullptr;
    int32_t sourceFormat = 0;
    PixelCanvas* destination = nullptr;
    SRECT srcRect;
    SRECT dstRect;
    PixelCanvas* alpha = nullptr;
    SRECT alphaRect;
    bool copy = false;
    bool useAlpha = false;
};

using RowRoutine = void (*)(uint32_t*, const uint32_t*, int32_t);

RowRoutine ChooseRoutine(int32_t dstFormat, int32_t srcFormat, bool copy) {
    if (copy && dstFormat == 1 && srcFormat == 1) return CopyRow;
    static constexpr RowRoutine kTable[2][2] = {{CopyRow, BlendRowOver}, {CopyRowOpaque, BlendRowOver}};
    return kTable[dstFormat][srcFormat];
}

bool CopyRowsBand(void* context, int32_t rowOffset, int32_t rowCount) {
    const auto* job = static_cast<const CopyJob*>(context);
    const int32_t srcFormat = job->useAlpha ? 1 : job->sourceFormat;
    const int32_t dstFormat = job->destination->PixelFormat();
    if (srcFormat > 1 || dstFormat > 1 || srcFormat < 0 || dstFormat < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (rowCount <= 0 || !job->destination->PreparePixels() || !job->source->PreparePixels()) return false;
    const RowRoutine routine = ChooseRoutine(dstFormat, srcFormat, job->copy);
    const int32_t width = job->dstRect.xmax - job->dstRect.xmin;
    const SRECT s = MakeRect(job->srcRect.xmin, job->srcRect.ymin + rowOffset, job->srcRect.xmax,
                             job->srcRect.ymin + rowOffset + rowCount);
    const SRECT d = MakeRect(job->dstRect.xmin, job->dstRect.ymin + rowOffset, job->dstRect.xmax,
                             job->dstRect.ymin + rowOffset + rowCount);
    int32_t sStride = 0, dStride = 0;
    uint8_t* sRow = GetPixelAddress(job->source, s, &sStride);
    uint8_t* dRow = GetPixelAddress(job->destination, d, &dStride);
    if (sRow == nullptr || dRow == nullptr) return false;
    if (!job->useAlpha) {
        // Overlapping source and destination rows of one canvas: walk rows away from the overlap.
        if (job->source == job->destination && d.ymin > s.ymin) {
            sRow += int64_t{sStride} * (rowCount - 1);
            dRow += int64_t{dStride} * (rowCount - 1);
            sStride = -sStride;
            dStride = -dStride;
        }
        for (int32_t y = 0; y < rowCount; ++y, sRow += sStride, dRow += dStride)
            routine(reinterpret_cast<uint32_t*>(dRow), reinterpret_cast<const uint32_t*>(sRow), width);
        return true;
    }
    const SRECT a = MakeRect(job->alphaRect.xmin, job->alphaRect.ymin + rowOffset, job->alphaRect.xmax,
                             job->alphaRect.ymin + rowOffset + rowCount);
    int32_t aStride = 0;
    uint8_t* aRow = GetPixelAddress(job->alpha, a, &aStride);
    if (aRow == nullptr) return false;
    std::vector<uint32_t> scratch(static_cast<size_t>(width) + 1);
    for (int32_t y = 0; y < rowCount; ++y, sRow += sStride, dRow += dStride, aRow += aStride) {
        const auto* srcWords = reinterpret_cast<const uint32_t*>(sRow);
        if (job->sourceFormat == 1)
            CopyRow(scratch.data(), srcWords, width);
        else
            CopyRowOpaque(scratch.data(), srcWords, width);
        const auto* alphaWords = reinterpret_cast<const uint32_t*>(aRow);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t alpha = alphaWords[x] >> 24;
            if (alpha == 255) continue;
            if (alpha == 0) {
                scratch[x] = 0;
                continue;
            }
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) out |= ((((scratch[x] >> shift) & 0xFF) * alpha) >> 8) << shift;
            scratch[x] = out;
        }
        routine(reinterpret_cast<uint32_t*>(dRow), scratch.data(), width);
    }
    return true;
}

}  // namespace

void BlitSource::Attach(PixelCanvas* source) {
    canvas = source;
    width = source != nullptr ? source->CanvasWidth() : 0;
    height = source != nullptr ? source->CanvasHeight() : 0;
    format = source != nullptr ? source->PixelFormat() : 0;
}

void BlitSource::CopyTo(PixelCanvas* dst, const SRECT& srcRect, const SPOINT& point, PixelCanvas* alpha,
                        const SPOINT* alphaPoint, bool copy, SRECT* changed) {
    if (canvas == nullptr || dst == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const bool useAlpha = alpha != nullptr && alphaPoint != nullptr && alpha->PreparePixels();
    CopyJob job;
    if (!ClipCopyRects(width, height, dst->CanvasWidth(), dst->CanvasHeight(), srcRect, point, &job.srcRect,
                       &job.dstRect))
        return;
    if (useAlpha) {
        // The source rectangle as the alpha canvas sees it, intersected with what is left.
        const SRECT alphaArea = MakeRect(alphaPoint->x, alphaPoint->y, alphaPoint->x + (srcRect.xmax - srcRect.xmin),
                                         alphaPoint->y + (srcRect.ymax - srcRect.ymin));
        const SRECT alphaInSource = OffsetRect(IntersectRects(alphaArea, alpha->Bounds()), srcRect.xmin - alphaPoint->x,
                                               srcRect.ymin - alphaPoint->y);
        const SRECT both = IntersectRects(job.srcRect, alphaInSource);
        if (RectIsEmptyOrDegenerate(both)) return;
        job.dstRect = MapClipped(job.dstRect, job.srcRect, both);
        job.alphaRect = OffsetRect(both, alphaPoint->x - srcRect.xmin, alphaPoint->y - srcRect.ymin);
        job.srcRect = both;
    }
    if (changed != nullptr) *changed = job.dstRect;
    job.source = canvas;
    job.sourceFormat = format;
    job.destination = dst;
    job.alpha = useAlpha ? alpha : nullptr;
    job.copy = copy;
    job.useAlpha = useAlpha;
    if (!canvas->LockBits()) return;
    if (!dst->LockBits()) {
        canvas->UnlockBits(false);
        return;
    }
    if (useAlpha && !alpha->LockBits()) {
        dst->UnlockBits(false);
        canvas->UnlockBits(false);
        return;
    }
    // Rows of one canvas copied onto overlapping rows must not be split.
    const bool overlapping = canvas == dst;
    RunRowBands(job.dstRect.ymax - job.dstRect.ymin, overlapping ? 0 : RectPixels(job.dstRect), kCopySplitPixels,
                kJobCachedBitmapBandB, CopyRowsBand, &job);
    if (useAlpha) alpha->UnlockBits(false);
    dst->UnlockBits(true);
    canvas->UnlockBits(false);
}

std::unique_ptr<PixelCanvas> ScaleCanvas(PixelCanvas* canvas, int32_t width, int32_t height, bool smoothing) {
    if (canvas == nullptr || width <= 0 || height <= 0 || !canvas->PreparePixels()) return nullptr;
    auto scaled = PixelCanvas::Create(width, height, canvas->PixelFormat());
    if (scaled == nullptr) return nullptr;
    const int32_t cw = canvas->CanvasWidth(), ch = canvas->CanvasHeight();
    if (cw <= 0 || ch <= 0) return scaled;
    // Source coordinates of a pixel centre in 8 fraction bits, sampled between pixel centres.
    auto position = [](int32_t i, int32_t size, int32_t scaledSize) {
        return static_cast<int64_t>(std::floor(((i + 0.5) * size / (scaledSize + 1.0) - 0.5) * 256.0));
    };
    for (int32_t y = 0; y < height; ++y) {
        const int64_t py = position(y, ch, height);
        const auto y0 = static_cast<int32_t>(std::clamp<int64_t>(py >> 8, 0, ch - 1));
        const auto y1 = static_cast<int32_t>(std::clamp<int64_t>((py >> 8) + 1, 0, ch - 1));
        const auto fy = static_cast<uint32_t>(py < 0 ? 0 : py & 0xFF);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t px = position(x, cw, width);
            const auto x0 = static_cast<int32_t>(std::clamp<int64_t>(px >> 8, 0, cw - 1));
            if (!smoothing) {
                // The pixel whose area holds the centre.
                const auto nx = static_cast<int32_t>(std::clamp<int64_t>((px + 128) >> 8, 0, cw - 1));
                const auto ny = static_cast<int32_t>(std::clamp<int64_t>((py + 128) >> 8, 0, ch - 1));
                scaled->SetPixel(x, y, canvas->Pixel(nx, ny));
                continue;
            }
            const auto x1 = static_cast<int32_t>(std::clamp<int64_t>((px >> 8) + 1, 0, cw - 1));
            const auto fx = static_cast<uint32_t>(px < 0 ? 0 : px & 0xFF);
            const uint32_t p00 = canvas->Pixel(x0, y0), p10 = canvas->Pixel(x1, y0);
            const uint32_t p01 = canvas->Pixel(x0, y1), p11 = canvas->Pixel(x1, y1);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t top = ((p00 >> shift) & 0xFF) * (256 - fx) + ((p10 >> shift) & 0xFF) * fx;
                const uint32_t bottom = ((p01 >> shift) & 0xFF) * (256 - fx) + ((p11 >> shift) & 0xFF) * fx;
                out |= ((top * (256 - fy) + bottom * fy + 0x8000) >> 16) << shift;
            }
            scaled->SetPixel(x, y, out);
        }
    }
    return scaled;
}

void CopyCanvasArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, int32_t x, int32_t y, bool copy) {
    BlitSource source;
    source.Attach(src);
    SPOINT point;
    point.x = x;
    point.y = y;
    source.CopyTo(dst, srcRect, point, nullptr, nullptr, copy, nullptr);
}

void ScrollCanvasPixels(PixelCanvas* canvas, int32_t dx, int32_t dy, int32_t height, int32_t width) {
    if (canvas == nullptr) return;
    if (canvas->CanvasHeight() < height || canvas->CanvasWidth() < width) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if ((dx == 0 && dy == 0) || height - std::abs(dy) < 1 || width - std::abs(dx) < 1) return;
    if (!canvas->LockBits()) return;
    const int32_t count = width - std::abs(dx);
    const int32_t fromX = std::max(-dx, 0), toX = std::max(dx, 0);
    auto row = [&](int32_t y) {
        int32_t stride = 0;
        return reinterpret_cast<uint32_t*>(GetPixelAddress(canvas, MakeRect(0, y, 1, y + 1), &stride));
    };
    if (dy < 0) {
        for (int32_t y = -dy; y < height; ++y) CopyRow(row(y + dy) + toX, row(y) + fromX, count);
    } else {
        for (int32_t y = height - dy - 1; y >= 0; --y) CopyRow(row(y + dy) + toX, row(y) + fromX, count);
    }
    canvas->UnlockBits(true);
}

namespace {

struct ColorTransformJob {
    PixelCanvas* canvas;
    SRECT rect;
    const ColorTransform* transform;
};

bool ApplyColorTransformRows(void* context, int32_t rowOffset, int32_t rowCount) {
    const auto* job = static_cast<const ColorTransformJob*>(context);
    const SRECT band = IntersectRects(
        MakeRect(job->rect.xmin, job->rect.ymin + rowOffset, job->rect.xmax, job->rect.ymin + rowOffset + rowCount),
        job->canvas->Bounds());
    if (RectIsEmptyOrDegenerate(band)) return true;
    int32_t stride = 0;
    uint8_t* row = GetPixelAddress(job->canvas, band, &stride);
    if (row == nullptr) return false;
    const int32_t width = band.xmax - band.xmin;
    const ColorTransform& t = *job->transform;
    const bool alphaOnly = t.channel[ColorTransform::kRed].mul == 256 && t.channel[ColorTransform::kGreen].mul == 256 &&
                           t.channel[ColorTransform::kBlue].mul == 256 && t.channel[ColorTransform::kAlpha].add == 0 &&
                           t.channel[ColorTransform::kRed].add == 0 && t.channel[ColorTransform::kGreen].add == 0 &&
                           t.channel[ColorTransform::kBlue].add == 0;
    if (alphaOnly) {
        const uint32_t m = static_cast<uint32_t>(std::clamp<int32_t>(t.channel[ColorTransform::kAlpha].mul, 0, 256));
        for (int32_t y = band.ymin; y < band.ymax; ++y, row += stride) {
            auto* words = reinterpret_cast<uint32_t*>(row);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) out |= ((((words[x] >> shift) & 0xFF) * m) >> 8) << shift;
                words[x] = out;
            }
        }
        return true;
    }
    ColorTransformTable table;
    table.BuildForLayer(t);
    std::vector<RPixel> wide(static_cast<size_t>(width));
    for (int32_t y = band.ymin; y < band.ymax; ++y, row += stride) {
        auto* words = reinterpret_cast<uint32_t*>(row);
        ExpandPixels32(wide.data(), words, width);
        table.ApplyToSpan(wide.data(), width);
        PackPixels32(words, wide.data(), width);
    }
    return true;
}

}  // namespace

void ApplyColorTransformToCanvas(PixelCanvas* canvas, const SRECT& r, const ColorTransform* transform) {
    if (canvas == nullptr || transform == nullptr || !canvas->PreparePixels() || !canvas->LockBits(r, 0)) return;
    BuildRasterTables();
    ColorTransformJob job{canvas, r, transform};
    RunRowBands(r.ymax - r.ymin, INT64_MAX, -1, kJobCachedBitmapBandA, ApplyColorTransformRows, &job);
    canvas->UnlockBits(true);
}
