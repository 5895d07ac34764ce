// A 1080p 4:2:0 frame to BGRA, one thread, beside libyuv's I420ToARGB and libswscale.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include "benchreport/RatioReporter.h"
#include "mediasdk/engine/video/ColourConverter.h"

using namespace mediasdk;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class Picture : public VideoFrameBase {
public:
    Picture() : y(size_t(kWidth) * kHeight), u(size_t(kWidth / 2) * (kHeight / 2)), v(u.size()) {
        std::mt19937 random(1);
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane) b = uint8_t(random());
        m_planes.y = y.data();
        m_planes.u = u.data();
        m_planes.v = v.data();
        m_planes.yStride = kWidth;
        m_planes.uStride = m_planes.vStride = kWidth / 2;
        m_planes.rows = kHeight;
    }
    int32_t getWidth() const override { return kWidth; }
    int32_t getHeight() const override { return kHeight; }
    int32_t getDisplayWidth() const override { return kWidth; }
    int32_t getDisplayHeight() const override { return kHeight; }
    int32_t getFormat() const override { return kFramePlanar420; }
    bool isHardwareFrame() const override { return false; }
    void setCrop(const int32_t*) override {}
    void setCropValues(int32_t, int32_t, int32_t, int32_t) override {}
    const int32_t* getCrop() const override { return nullptr; }
    const FramePlanes* planes() const override { return &m_planes; }
    bool copyFrom(const FramePlanes*) override { return false; }
    bool wrap(const FramePlanes*) override { return false; }
    std::vector<uint8_t> y, u, v;

private:
    FramePlanes m_planes;
};

const Picture& picture() {
    static const Picture p;
    return p;
}

void convertOurs(benchmark::State& state) {
    ColourConverter converter;
    converter.setMatrix(0, false);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row)
            converter.convertRow(&picture(), &out[size_t(row) * kWidth], 0, row, kWidth);
        benchmark::DoNotOptimize(out.data());
    }
}

void OursI420ToARGB(benchmark::State& state) { convertOurs(state); }

void PeerI420ToARGB(benchmark::State& state) {
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    const Picture& p = picture();
    for (auto _ : state) {
        libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2,
                           reinterpret_cast<uint8_t*>(out.data()), kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
}

void OursSwsScale(benchmark::State& state) { convertOurs(state); }

void PeerSwsScale(benchmark::State& state) {
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    const Picture& p = picture();
    const uint8_t* in[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int inStrides[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int targetStrides[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(context, in, inStrides, 0, kHeight, target, targetStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
}

}  // namespace

BENCHMARK(OursI420ToARGB);
BENCHMARK(PeerI420ToARGB);
BENCHMARK(OursSwsScale);
BENCHMARK(PeerSwsScale);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libyuv I420ToARGB / sws_scale");
    return 0;
}
