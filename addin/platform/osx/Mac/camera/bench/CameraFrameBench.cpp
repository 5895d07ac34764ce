// One camera frame from packed 4:2:2 (Cb Y0 Cr Y1) to the encoder's 24-bit input, through the
// device and the camera core, beside libswscale (UYVY to RGB24) and libyuv (UYVY to ARGB); and the
// VP6 compressor's frames a second beside libvpx's VP8 in real-time mode, at 640 x 480 and
// 1280 x 720.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <memory>
#include <vector>

#include "avcapture/TestPattern.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "benchreport/RatioReporter.h"
#include "core/vp6compressor/VP6VideoCompressor.h"
#include "platform/PlatformClock.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "vm/memory/GCHeap.h"

namespace {

// The tick clock the camera core reads, moved one frame period a frame.
std::atomic<uint64_t> g_micros{1'000'000};
uint64_t FakeMicros() { return g_micros.load(); }

std::vector<uint8_t> Pattern(int width, int height, uint32_t number) {
    std::vector<uint8_t> rows(size_t(width) * 2 * height);
    avcapture::TTestPattern::draw(rows.data(), size_t(width) * 2, width, height, number);
    return rows;
}

void OursFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    SetMonotonicSourceForTesting(&FakeMicros);
    {
        auto devices = std::make_shared<avcapture::CScriptedCaptureDevices>(
            std::vector<avcapture::TCaptureDeviceInfo>{{"bench:0", "Bench", true, false}});
        MacCamera camera(devices, devices->devices()[0]);
        auto* core = new CoreCamera("0");
        camera.SetCoreCamera(core);
        core->AttachDevice(&camera);
        core->SetMode(w, h, true, 30);
        core->AddUsers(1);
        const std::vector<uint8_t> frame = Pattern(w, h, 7);
        for (auto _ : state) {
            g_micros += 100'000;
            devices->deliver(avcapture::TPackedFrame{frame.data(), size_t(w) * 2, w, h});
        }
        if (core->framesCopied() == 0) state.SkipWithError("no frame was copied");
        core->AddUsers(-1);
    }
    SetMonotonicSourceForTesting(nullptr);
    zvm::GCHeap::destroy();
}

void PeerFrameSws(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> frame = Pattern(w, h, 7);
    std::vector<uint8_t> out(size_t(w) * 3 * h);
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {frame.data()};
    const int inStride[1] = {w * 2};
    uint8_t* target[1] = {out.data()};
    const int targetStride[1] = {w * 3};
    for (auto _ : state) {
        sws_scale(sws, in, inStride, 0, h, target, targetStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
}

void OursFrameYuv(benchmark::State& state) { OursFrame(state); }
void OursFrameSwsScale(benchmark::State& state) { OursFrame(state); }
void PeerFrameSwsScale(benchmark::State& state) { PeerFrameSws(state); }

void PeerFrameYuv(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> frame = Pattern(w, h, 7);
    std::vector<uint8_t> out(size_t(w) * 4 * h);
    for (auto _ : state) {
        libyuv::UYVYToARGB(frame.data(), w * 2, out.data(), w * 4, w, h);
        benchmark::DoNotOptimize(out.data());
    }
}

// A moving picture in 24-bit rows, top first.
std::vector<std::vector<uint8_t>> Pictures(int w, int h) {
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < 8; ++n) {
        std::vector<uint8_t> rgb(size_t(w) * 3 * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = uint8_t(x + n * 4);
                p[1] = uint8_t(y * 2);
                p[2] = uint8_t((x ^ y) + n);
            }
        }
        pictures.push_back(std::move(rgb));
    }
    return pictures;
}

void OursEncode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pictures = Pictures(w, h);
    VP6VideoCompressor encoder;
    VideoSizeRecord size;
    size.width = size.outputWidth = w;
    size.height = size.outputHeight = h;
    encoder.InitVideoCompressor(size);
    TVideoState frame;
    frame.width = w;
    frame.height = h;
    frame.frameInterval = 33;
    frame.targetBitRate = frame.maxBitRate = 1000000;
    size_t n = 0;
    for (auto _ : state) {
        frame.input = pictures[n++ % pictures.size()].data();
        frame.inputLength = int64_t(w) * 3 * h;
        if (encoder.CompressVideo(&frame) != 0) state.SkipWithError("CompressVideo failed");
        encoder.SetState(VP6VideoCompressor::kReady);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void PeerEncode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    cfg.g_w = unsigned(w);
    cfg.g_h = unsigned(h);
    cfg.rc_target_bitrate = 1000;
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    vpx_codec_ctx_t codec;
    vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
    vpx_codec_control(&codec, VP8E_SET_CPUUSED, 8);
    vpx_image_t image;
    vpx_img_alloc(&image, VPX_IMG_FMT_I420, unsigned(w), unsigned(h), 16);
    int64_t pts = 0;
    for (auto _ : state) {
        image.planes[0][pts % w] = uint8_t(pts);
        vpx_codec_encode(&codec, &image, pts++, 1, 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iter = nullptr;
        while (vpx_codec_get_cx_data(&codec, &iter) != nullptr) {
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
}

}  // namespace

BENCHMARK(OursFrameSwsScale)->Args({640, 480})->Args({1280, 720});
BENCHMARK(PeerFrameSwsScale)->Args({640, 480})->Args({1280, 720});
BENCHMARK(OursFrameYuv)->Args({640, 480})->Args({1280, 720});
BENCHMARK(PeerFrameYuv)->Args({640, 480})->Args({1280, 720});
BENCHMARK(OursEncode)->Args({640, 480})->Args({1280, 720});
BENCHMARK(PeerEncode)->Args({640, 480})->Args({1280, 720});

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "sws_scale / libyuv UYVYToARGB / libvpx VP8 real time");
    return 0;
}
