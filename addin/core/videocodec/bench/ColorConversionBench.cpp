// One decoded 4:2:0 picture into 32-bit rows at 720p and 1080p: our converter beside libyuv's
// and libswscale's (nearest chroma, the same pixels within two levels).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/videocodec/YuvToBgra.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v, out;
    KitPlanes planes;
};

Picture& PictureOf(int height) {
    static Picture p720{1280, 720, {}, {}, {}, {}, {}}, p1080{1920, 1080, {}, {}, {}, {}, {}};
    Picture& p = height == 720 ? p720 : p1080;
    if (p.y.empty()) {
        std::mt19937 random(3);
        const int cw = p.width / 2, ch = p.height / 2;
        p.y.resize(static_cast<size_t>(p.width) * p.height), p.u.resize(static_cast<size_t>(cw) * ch);
        p.v.resize(p.u.size()), p.out.resize(static_cast<size_t>(p.width) * p.height * 4);
        for (auto* plane : {&p.y, &p.u, &p.v})
            for (auto& b : *plane) b = static_cast<uint8_t>(16 + random() % 225);
        p.planes = KitPlanes{p.y.data(), p.u.data(), p.v.data(), nullptr, p.width, cw, cw, 0, p.width, p.height};
    }
    return p;
}

void OursConvert(benchmark::State& state, int height) {
    Picture& p = PictureOf(height);
    for (auto _ : state) {
        YuvToBgraRows(p.planes, 0, p.height, p.width, p.out.data(), p.width * 4);
        benchmark::DoNotOptimize(p.out.data());
    }
}

void PeerConvert(benchmark::State& state, int height) {
    Picture& p = PictureOf(height);
    for (auto _ : state) {
        libyuv::I420ToARGB(p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2, p.out.data(),
                           p.width * 4, p.width, p.height);
        benchmark::DoNotOptimize(p.out.data());
    }
}

void SwscaleConvert(benchmark::State& state, int height) {
    Picture& p = PictureOf(height);
    SwsContext* context = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int srcStride[3] = {p.width, p.width / 2, p.width / 2};
    uint8_t* dst[1] = {p.out.data()};
    const int dstStride[1] = {p.width * 4};
    for (auto _ : state) {
        sws_scale(context, src, srcStride, 0, p.height, dst, dstStride);
        benchmark::DoNotOptimize(p.out.data());
    }
    sws_freeContext(context);
}

}  // namespace

BENCHMARK_CAPTURE(OursConvert, 720p, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, 1080p, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerConvert, 720p, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerConvert, 1080p, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SwscaleConvert, 720p, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SwscaleConvert, 1080p, 1080)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per picture", 1e3, "libyuv");
    for (const char* size : {"720p", "1080p"}) {
        const double ours = reporter.medianRealSeconds(std::string("OursConvert/") + size);
        const double swscale = reporter.medianRealSeconds(std::string("SwscaleConvert/") + size);
        if (ours > 0 && swscale > 0)
            std::printf("%s: ours %.3f ms, libswscale %.3f ms, ratio %.2f\n", size, ours * 1e3, swscale * 1e3,
                        ours / swscale);
    }
    return 0;
}
