// scaleDown of a 1080p frame to 640 x 360 beside libswscale's bilinear scaler, one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "benchreport/RatioReporter.h"
#include "mediasdk/engine/video/VideoFrame.h"

using namespace mediasdk;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kToWidth = 640;
constexpr int kToHeight = 360;

struct Source {
    Source() : y(size_t(kWidth) * kHeight), u(size_t(kWidth / 2) * (kHeight / 2)), v(u.size()) {
        std::mt19937 random(2);
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane) b = uint8_t(random());
        planes.y = y.data();
        planes.u = u.data();
        planes.v = v.data();
        planes.yStride = kWidth;
        planes.uStride = planes.vStride = kWidth / 2;
        planes.rows = kHeight;
    }
    std::vector<uint8_t> y, u, v;
    FramePlanes planes;
};

const Source& source() {
    static const Source s;
    return s;
}

void OursScaleDown(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();  // the shrink is in place: every run starts from the whole frame
        VideoFrame frame(nullptr, kWidth, kHeight, kFramePlanar420, 16);
        frame.copyFrom(&source().planes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame.scaleDown(kToWidth, kToHeight));
    }
}

void PeerScaleDown(benchmark::State& state) {
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kToWidth, kToHeight, AV_PIX_FMT_YUV420P,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> y(size_t(kToWidth) * kToHeight), u(y.size() / 4), v(y.size() / 4);
    const Source& s = source();
    const uint8_t* in[3] = {s.y.data(), s.u.data(), s.v.data()};
    const int inStrides[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t* out[3] = {y.data(), u.data(), v.data()};
    const int outStrides[3] = {kToWidth, kToWidth / 2, kToWidth / 2};
    for (auto _ : state) {
        sws_scale(context, in, inStrides, 0, kHeight, out, outStrides);
        benchmark::DoNotOptimize(y.data());
    }
    sws_freeContext(context);
}

}  // namespace

BENCHMARK(OursScaleDown);
BENCHMARK(PeerScaleDown);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "sws_scale SWS_BILINEAR");
    return 0;
}
