// DXT compression in Mpixel/s with its PSNR, on one band and on up to 15, beside libsquish's range
// and cluster fits and nvcompress in one run. nvcompress is timed as a program (start-up and PNG
// reading included), so its ratio flatters us. Also the end points per block, vector form and scalar
// twin, beside libsquish's range fit of a block.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchreport/CommandTimer.h"
#include "benchreport/RatioReporter.h"
#include "core/BackgroundThreadPool.h"
#include "core/Bitmap3D/DXTColorEndpoints.h"
#include "core/Bitmap3D/Dxt.h"
#include "core/Bitmap3D/testing/DxtReference.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

const std::string kImagePath = std::string(QUENTH_DXT_DATA) + "/wizard.png";
constexpr size_t kDdsHeaderBytes = 128;

const DxtImage& Image(bool dxt5) {
    static const DxtImage colour = DxtLoadPng(kImagePath);
    static const DxtImage alpha = DxtAlphaFromGreen(colour);
    return dxt5 ? alpha : colour;
}

double Psnr(const std::vector<uint8_t>& blocks, bool dxt5) {
    const DxtImage& image = Image(dxt5);
    const DxtImage decoded = DxtDecode(blocks, image.width, image.height, dxt5);
    return dxt5 ? DxtAlphaPsnr(image, decoded) : DxtColourPsnr(image, decoded);
}

void Report(benchmark::State& state, const std::vector<uint8_t>& blocks, bool dxt5) {
    const DxtImage& image = Image(dxt5);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * image.width * image.height / 1e6, benchmark::Counter::kIsRate);
    state.counters["PSNR"] = Psnr(blocks, dxt5);
}

BackgroundThreadPool* Pool() {
    static std::unique_ptr<BackgroundThreadPool> pool = [] {
        SetPhysicalCoreCountForTesting(BackgroundThreadPool::kMaxThreads);
        auto made = std::make_unique<BackgroundThreadPool>(nullptr);
        SetPhysicalCoreCountForTesting(0);
        return made;
    }();
    return pool.get();
}

// Arguments: format (1 or 5), bands (1: the calling thread only; 15: the pool's threads too).
void ours(benchmark::State& state) {
    const bool dxt5 = state.range(0) == 5;
    const DxtImage& image = Image(dxt5);
    if (image.width == 0) return state.SkipWithError("no test image");
    BackgroundThreadPool* pool = state.range(1) > 1 ? Pool() : nullptr;
    std::vector<uint8_t> blocks;
    for (auto _ : state) {
        uint8_t* out = nullptr;
        size_t size = 0;
        if (!DxtCompress(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height,
                         image.width * 4, int32_t(state.range(0)), &out, &size, pool))
            return state.SkipWithError("DxtCompress failed");
        blocks.assign(out, out + size);
        zvm::systemFree(out);
    }
    Report(state, blocks, dxt5);
}

// Arguments: format, fit (0 range, 1 cluster).
void squish(benchmark::State& state) {
    const bool dxt5 = state.range(0) == 5;
    std::vector<uint8_t> blocks;
    for (auto _ : state)
        blocks = SquishCompress(Image(dxt5), dxt5, state.range(1) == 0 ? SquishFit::kRange : SquishFit::kCluster);
    Report(state, blocks, dxt5);
}

// DXT1 only: the alpha passes compress an image whose alpha is made from green, which nvcompress
// is not given.
void nvcompress(benchmark::State& state) {
    TempFolder folder;
    const std::string output = folder.path() + "/out.dds";
    for (auto _ : state) {
        const double seconds =
            benchreport::secondsToRun({"/usr/bin/nvcompress", "-nocuda", "-nomips", "-bc1", kImagePath, output});
        if (seconds < 0) return state.SkipWithError("nvcompress failed");
        state.SetIterationTime(seconds);
    }
    std::ifstream dds(output, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dds)), std::istreambuf_iterator<char>());
    if (bytes.size() <= kDdsHeaderBytes) return state.SkipWithError("no DDS output");
    Report(state, std::vector<uint8_t>(bytes.begin() + kDdsHeaderBytes, bytes.end()), false);
}

// The image's blocks, each as 16 pixels in a row (stride 16), and the same in libsquish's byte order.
struct Blocks {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> rgba;
    size_t count = 0;
};

const Blocks& ImageBlocks() {
    static const Blocks blocks = [] {
        Blocks made;
        const DxtImage& image = Image(false);
        for (int32_t by = 0; by + 4 <= image.height; by += 4)
            for (int32_t bx = 0; bx + 4 <= image.width; bx += 4) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const uint32_t p = image.pixels[size_t(by + y) * size_t(image.width) + size_t(bx + x)];
                        made.pixels.push_back(p);
                        for (int shift : {16, 8, 0, 24}) made.rgba.push_back(uint8_t(p >> shift));
                    }
                ++made.count;
            }
        return made;
    }();
    return blocks;
}

// Argument: 1 the vector form, 0 its scalar twin.
void endpoints(benchmark::State& state) {
    const Blocks& blocks = ImageBlocks();
    if (blocks.count == 0) return state.SkipWithError("no test image");
    const auto find = state.range(0) == 1 ? &DXTColorEndpoints : &DXTColorEndpointsScalar;
    uint32_t ends[2];
    for (auto _ : state)
        for (size_t i = 0; i < blocks.count; ++i) {
            find(reinterpret_cast<const uint8_t*>(blocks.pixels.data() + 16 * i), 16, ends);
            benchmark::DoNotOptimize(ends);
        }
    state.counters["blocks/s"] =
        benchmark::Counter(double(state.iterations() * blocks.count), benchmark::Counter::kIsRate);
}

// libsquish has no end-point step of its own: its range fit codes the whole block (end points
// along the principal axis, then the indices), so the ratio flatters us.
void squishBlock(benchmark::State& state) {
    const Blocks& blocks = ImageBlocks();
    if (blocks.count == 0) return state.SkipWithError("no test image");
    uint8_t out[8];
    for (auto _ : state)
        for (size_t i = 0; i < blocks.count; ++i) {
            squish::Compress(blocks.rgba.data() + 64 * i, out, squish::kDxt1 | squish::kColourRangeFit);
            benchmark::DoNotOptimize(out);
        }
    state.counters["blocks/s"] =
        benchmark::Counter(double(state.iterations() * blocks.count), benchmark::Counter::kIsRate);
}

BENCHMARK(endpoints)->Arg(1)->Arg(0);
BENCHMARK(squishBlock);
BENCHMARK(ours)->Args({1, 1})->Args({1, 15})->Args({5, 1})->Args({5, 15})->UseRealTime();
BENCHMARK(squish)->Args({1, 0})->Args({1, 1})->Args({5, 0})->Args({5, 1})->UseRealTime();
BENCHMARK(nvcompress)->Args({1})->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n%-28s %12s %8s %22s\n", "wizard (480 x 640)", "Mpixel/s", "PSNR dB", "ours 1 / 15 bands ratio");
    for (int format : {1, 5}) {
        const std::string f = std::to_string(format);
        const double one = reporter.medianCounter("ours/" + f + "/1/real_time", "Mpixel/s");
        const double many = reporter.medianCounter("ours/" + f + "/15/real_time", "Mpixel/s");
        struct Row {
            std::string label;
            std::string name;
        };
        for (const Row& row :
             {Row{"ours, 1 band", "ours/" + f + "/1/real_time"}, Row{"ours, 15 bands", "ours/" + f + "/15/real_time"},
              Row{"libsquish range fit", "squish/" + f + "/0/real_time"},
              Row{"libsquish cluster fit", "squish/" + f + "/1/real_time"},
              Row{"nvcompress (a program)", "nvcompress/" + f + "/manual_time"}}) {
            const double rate = reporter.medianCounter(row.name, "Mpixel/s");
            if (rate <= 0) continue;
            std::printf("DXT%d %-23s %12.2f %8.2f %10.2f / %-10.2f\n", format, row.label.c_str(), rate,
                        reporter.medianCounter(row.name, "PSNR"), one / rate, many / rate);
        }
    }
    const double vector = reporter.medianCounter("endpoints/1", "blocks/s");
    std::printf("\n%-36s %14s %18s\n", "end points of wizard's blocks", "blocks/s", "vector form ratio");
    for (const auto& [label, name] : {std::pair<const char*, const char*>{"ours, SSE2", "endpoints/1"},
                                      {"ours, scalar twin", "endpoints/0"},
                                      {"libsquish range fit (whole block)", "squishBlock"}}) {
        const double rate = reporter.medianCounter(name, "blocks/s");
        if (rate > 0) std::printf("%-36s %14.0f %18.2f\n", label, rate, vector / rate);
    }
    return 0;
}
