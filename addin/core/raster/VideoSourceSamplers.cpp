#include "core/raster/VideoSourceSamplers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/raster/RRaster.h"
#include "core/raster/VideoSource.h"

namespace {
constexpr int64_t kOne = 0x10000;
constexpr int32_t kChunk = 64;

RPixel Widen(uint32_t word) {
    RPixel p;
    for (int32_t lane = 0; lane < 4; ++lane) p.lane[lane] = static_cast<uint16_t>((word >> (8 * lane)) & 0xFF);
    return p;
}

void Advance(int32_t position[2], int64_t u, int64_t v, int64_t du, int64_t dv, int32_t n) {
    position[0] = static_cast<int32_t>(std::clamp<int64_t>(u + du * n, INT32_MIN, INT32_MAX));
    position[1] = static_cast<int32_t>(std::clamp<int64_t>(v + dv * n, INT32_MIN, INT32_MAX));
}

int32_t Whole(int64_t position) {
    return static_cast<int32_t>(std::clamp<int64_t>(position >> 16, INT32_MIN, INT32_MAX));
}

// How a run reads its source: pixel by pixel, a row straight into the output, or through the
// thread's scratch row of m pixels.
struct VideoRun {
    enum Kind { kSingle, kStraight, kScratch };
    Kind kind = kSingle;
    int64_t first = 0;
    int64_t m = 0;
};

VideoRun PlanRun(int64_t u, int64_t du, int64_t dv, int32_t n) {
    VideoRun run;
    if (dv != 0 || du < 0) return run;
    run.first = u >> 16;
    if (run.first + n == (u + du * n) >> 16) {
        run.kind = VideoRun::kStraight;
        return run;
    }
    run.m = std::max<int64_t>(((u + du * n + 0xFFFF) >> 16) - run.first, 1);
    if (run.m <= kMaxVideoRowPixels) run.kind = VideoRun::kScratch;
    return run;
}

// The thread's scratch row holding the m source pixels from column first of row v >> 16; null
// without a picture or a row.
const uint32_t* ScratchRow(BitmapSampler* s, const VideoRun& run, int64_t v) {
    constexpr int32_t kBytesPerPixel = 4;
    const int32_t thread = VideoThreadIndex(*s);
    auto* row =
        reinterpret_cast<uint32_t*>(s->video->GetScratchRow(static_cast<int32_t>(run.m * kBytesPerPixel), thread));
    if (row == nullptr) return nullptr;
    const int32_t u = static_cast<int32_t>(run.first * kOne);
    const int32_t key = VideoRowKey(u, static_cast<int32_t>(v));
    if (s->video->CheckRow(key, static_cast<int32_t>(run.m), thread) &&
        !s->video->ReadRow(u, static_cast<int32_t>(v), static_cast<int32_t>(run.m), row)) {
        // Nothing read: the next run must not take the row for read.
        s->video->CheckRow(VideoSource::kNoRow, 0, thread);
        return nullptr;
    }
    return row;
}
}  // namespace

int32_t VideoRowKey(int32_t u, int32_t v) {
    const uint32_t column = static_cast<uint32_t>(u >> 16), row = static_cast<uint32_t>(v >> 16);
    return static_cast<int32_t>((column << 16) | (row & 0xFFFFu));
}

int32_t VideoThreadIndex(const BitmapSampler& s) {
    return s.raster != nullptr ? s.raster->threadIndex : VideoSource::kOwnerThread;
}

void SampleNearestVideo(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    Advance(position, u, v, du, dv, n);
    const VideoRun run = PlanRun(u, du, dv, n);
    uint32_t words[kChunk];
    switch (run.kind) {
    case VideoRun::kStraight:
        for (int32_t i = 0; i < n; i += kChunk) {
            const int32_t count = std::min(kChunk, n - i);
            if (!s->video->ReadRow(static_cast<int32_t>((run.first + i) * kOne), static_cast<int32_t>(v), count, words))
                std::fill(words, words + count, 0u);
            for (int32_t k = 0; k < count; ++k) span[i + k] = Widen(words[k]);
        }
        return;
    case VideoRun::kScratch:
        if (const uint32_t* row = ScratchRow(s, run, v)) {
            for (int32_t i = 0; i < n; ++i) span[i] = Widen(row[((u + du * i) >> 16) - run.first]);
        } else {
            std::fill(span, span + n, RPixel{});
        }
        return;
    case VideoRun::kSingle:
        for (int32_t i = 0; i < n; ++i) {
            uint32_t word = 0;
            if (!s->video->ReadPixel(Whole(u + du * i), Whole(v + dv * i), &word)) word = 0;
            span[i] = Widen(word);
        }
        return;
    }
}

void ConvertVideo(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    Advance(position, u, v, du, dv, n);
    const VideoRun run = PlanRun(u, du, dv, n);
    switch (run.kind) {
    case VideoRun::kStraight:
        if (!s->video->ReadRow(static_cast<int32_t>(run.first * kOne), static_cast<int32_t>(v), n, out))
            std::fill(out, out + n, 0u);
        return;
    case VideoRun::kScratch:
        // Halved elsewhere: the scratch row keeps the source's pixels for the next subscanline.
        if (const uint32_t* row = ScratchRow(s, run, v)) {
            thread_local std::vector<uint32_t> work;
            work.resize(static_cast<size_t>(run.m));
            FilterSourceRow(row, run.m, u - run.first * kOne, du, n, work.data(), out);
        } else {
            std::fill(out, out + n, 0u);
        }
        return;
    case VideoRun::kSingle:
        for (int32_t i = 0; i < n; ++i)
            if (!s->video->ReadPixel(Whole(u + du * i), Whole(v + dv * i), &out[i])) out[i] = 0;
        return;
    }
}
