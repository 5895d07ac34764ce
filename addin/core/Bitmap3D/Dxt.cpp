#include "core/Bitmap3D/Dxt.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/BackgroundThread.h"
#include "core/BackgroundThreadPool.h"
#include "core/Bitmap3D/DXTColorEndpoints.h"
#include "core/telemetry/DxtBandJob.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int kBlockPixels = 16;
// The fast path reads a block row four pixels (16 bytes) at a time.
constexpr uintptr_t kRowAlignment = 16;

uint16_t To565(uint32_t pixel) {
    return static_cast<uint16_t>((((pixel >> 19) & 0x1F) << 11) | (((pixel >> 10) & 0x3F) << 5) |
                                 ((pixel >> 3) & 0x1F));
}

int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 0xFF); }

void Put16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// The colour half of a block: 8 bytes.
void EncodeColour(const uint8_t* pixels, uint32_t stride, const uint32_t ends[2], uint8_t* output) {
    const uint32_t a = ends[0];
    const uint32_t b = ends[1];
    const uint16_t a565 = To565(a);
    const uint16_t b565 = To565(b);
    uint32_t indices = 0;
    if (a565 == b565) {
        Put16(output, a565);
        Put16(output + 2, 0);
    } else {
        // Position 0..3 along A to B, as a block index (0 is A, 1 is B, 2 and 3 between).
        static constexpr uint32_t kIndexOfPosition[4] = {0, 2, 3, 1};
        int direction[3];
        int lengthSquared = 0;
        for (int c = 0; c < 3; ++c) {
            direction[c] = Channel(b, c) - Channel(a, c);
            lengthSquared += direction[c] * direction[c];
        }
        for (int i = 0; i < kBlockPixels; ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, pixels + size_t{stride} * (i / 4) + 4 * (i % 4), 4);
            int position = 0;
            if (a != b && lengthSquared > 0) {
                int dot = 0;
                for (int c = 0; c < 3; ++c) dot += (Channel(pixel, c) - Channel(a, c)) * direction[c];
                const double t = std::clamp(double(dot) * 3.0 / double(lengthSquared) + 0.5, 0.0, 3.999);
                position = static_cast<int>(t);
            }
            indices |= kIndexOfPosition[position] << (2 * i);
        }
        // Colour 0 above colour 1: the block decodes with four colours.
        if (b565 < a565) {
            Put16(output, a565);
            Put16(output + 2, b565);
        } else {
            Put16(output, b565);
            Put16(output + 2, a565);
            indices ^= 0x55555555u;
        }
    }
    for (int k = 0; k < 4; ++k) output[4 + k] = static_cast<uint8_t>(indices >> (8 * k));
}

// A band's rows of blocks, run by DxtBandJob.
void RunBand(DxtBandJob* job) { job->Run(); }

}  // namespace

void DxtEncodeBlockDXT1(const uint8_t* pixels, uint32_t stride, uint8_t* output) {
    uint32_t ends[2];
    DXTColorEndpoints(pixels, stride, ends);
    EncodeColour(pixels, stride, ends, output);
}

void DxtEncodeBlockDXT5(const uint8_t* pixels, uint32_t stride, uint8_t* output) {
    uint32_t ends[2];
    DXTColorEndpoints(pixels, stride, ends);
    const int lo = static_cast<int>(ends[0] >> 24);
    const int hi = static_cast<int>(ends[1] >> 24);
    uint64_t indices = 0;
    if (lo == hi) {
        output[0] = static_cast<uint8_t>(lo);
        output[1] = static_cast<uint8_t>(lo);
    } else {
        if (lo > hi) ZORVEL_ASSERT_FAILED();
        output[0] = static_cast<uint8_t>(hi);
        output[1] = static_cast<uint8_t>(lo);
        const int span = hi - lo;
        for (int i = 0; i < kBlockPixels; ++i) {
            const int alpha = pixels[size_t{stride} * (i / 4) + 4 * (i % 4) + 3];
            // floor((alpha - lo) x 7 / span + 0.5) in integers.
            const int t = std::clamp((14 * (alpha - lo) + span) / (2 * span), 0, 7);
            const int p = 7 - t;
            const uint64_t index = p == 0 ? 0 : p == 7 ? 1 : static_cast<uint64_t>(p + 1);
            indices |= index << (3 * i);
        }
    }
    for (int k = 0; k < 6; ++k) output[2 + k] = static_cast<uint8_t>(indices >> (8 * k));
    EncodeColour(pixels, stride, ends, output + 8);
}

int32_t DxtBandCount(int32_t idleThreads, int32_t blocksPerRow, int32_t blockRows) {
    const int32_t counted = std::min(idleThreads, kDxtMaxBands);
    return std::max(1, std::min({2 * counted, blocksPerRow, blockRows, kDxtMaxBands}));
}

bool DxtCompress(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t format, uint8_t** output,
                 size_t* outputSize, BackgroundThreadPool* pool) {
    if (pixels == nullptr || width <= 0 || height <= 0 || int64_t{stride} < int64_t{width} * 4 || output == nullptr ||
        outputSize == nullptr)
        return false;
    if (format != kDxtFormat1 && format != kDxtFormat1Alt && format != kDxtFormat5) return false;
    const bool dxt5 = format == kDxtFormat5;
    const int32_t blocksPerRow = (width + 3) / 4;
    const int32_t blockRows = (height + 3) / 4;
    const uint32_t blockUnits = dxt5 ? 2 : 1;
    const size_t size = size_t(blocksPerRow) * size_t(blockRows) * blockUnits * 8;
    auto* blocks = static_cast<uint8_t*>(zvm::systemAlloc(size, zvm::kSystemAllocMayFail));
    if (blocks == nullptr) return false;
    std::memset(blocks, 0, size);
    *output = blocks;
    *outputSize = size;

    const uint8_t* source = pixels;
    uint32_t pitch = static_cast<uint32_t>(stride);
    std::vector<uint8_t> padded;
    if (width % 4 != 0 || height % 4 != 0 || stride % 16 != 0 ||
        reinterpret_cast<uintptr_t>(pixels) % kRowAlignment != 0) {
        PlayerTrace("Warning, temporary buffer allocated for dxt conversion.\n");
        const int32_t paddedWidth = blocksPerRow * 4;
        const int32_t paddedHeight = blockRows * 4;
        pitch = static_cast<uint32_t>(paddedWidth) * 4;
        padded.resize(size_t{pitch} * size_t(paddedHeight) + kRowAlignment);
        uint8_t* base = padded.data() +
                        (kRowAlignment - reinterpret_cast<uintptr_t>(padded.data()) % kRowAlignment) % kRowAlignment;
        for (int32_t y = 0; y < paddedHeight; ++y) {
            const uint8_t* from = pixels + size_t(std::min(y, height - 1)) * size_t(stride);
            uint8_t* to = base + size_t{pitch} * size_t(y);
            std::memcpy(to, from, size_t(width) * 4);
            for (int32_t x = width; x < paddedWidth; ++x) std::memcpy(to + 4 * x, from + 4 * (width - 1), 4);
        }
        source = base;
    }

    const int32_t idle = pool != nullptr ? pool->AcquireThreads(kDxtMaxBands, nullptr, false) : 0;
    const int32_t bands = pool != nullptr ? DxtBandCount(idle, blocksPerRow, blockRows) : 1;
    std::vector<DxtBandJob> jobs(static_cast<size_t>(bands));
    const int32_t rowsPerBand = blockRows / bands;
    for (int32_t i = 0; i < bands; ++i) {
        DxtBandJob& job = jobs[static_cast<size_t>(i)];
        job.encodeBlock = dxt5 ? DxtEncodeBlockDXT5 : DxtEncodeBlockDXT1;
        job.blockUnits = blockUnits;
        job.blocksPerRow = blocksPerRow;
        job.blockRows = i == bands - 1 ? blockRows - rowsPerBand * (bands - 1) : rowsPerBand;
        job.pitch = pitch;
        job.rowPixels = source + size_t{pitch} * 4 * size_t(rowsPerBand) * size_t(i);
        job.output = blocks + size_t(blocksPerRow) * blockUnits * 8 * size_t(rowsPerBand) * size_t(i);
    }
    if (bands == 1) {
        RunBand(&jobs[0]);
        return true;
    }
    static std::once_flag installed;
    std::call_once(installed, [] { SetBackgroundJobHandler(DxtBandJob::kJobKind, DxtBandJob::RunJob); });
    // The last bands go to claimed threads, the next one from the end to this thread, until none
    // is left.
    int32_t left = bands;
    BackgroundThread* threads[kDxtMaxBands];
    while (left > 0) {
        const int claimed = pool->AcquireThreads(left, threads, false);
        for (int k = 0; k < claimed; ++k)
            threads[k]->StartJob(DxtBandJob::kJobKind, &jobs[static_cast<size_t>(left - 1 - k)]);
        left -= claimed;
        if (left > 0) {
            RunBand(&jobs[static_cast<size_t>(left - 1)]);
            --left;
        }
        for (int k = 0; k < claimed; ++k) threads[k]->WaitJob();
    }
    return true;
}
