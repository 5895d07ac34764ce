// The GL path on llvmpipe (headless: EGL without a surface): YUV 4:2:0 at 720p and 1080p written
// into a video frame, uploaded and converted by its program, beside libswscale's conversion with
// the same matrix (Mpixel/s); and the present of a 1080p stage with 5 % and 100 % of it changed
// (upload and draw; frames/s). The composition of a 1080p stage over a 1080p StageVideo picture:
// on a GL plane (the picture's planes into the plane's chain, the present converting them) beside
// the software plane path (the picture converted on the CPU into the stage buffer, uploaded whole
// and presented), in process CPU time per frame, llvmpipe's threads included. The ratio tables
// follow Google Benchmark's report.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/PlayerHost/Canvas.h"
#include "core/videocodec/YuvToBgra.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

namespace {

constexpr float kBt601[9] = {1.164383f, 2.017232f, 0.0f, 1.164383f, -0.391762f, -0.812968f, 1.164383f, 0.0f, 1.596027f};

struct Yuv {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Yuv(int32_t w, int32_t h)
        : width(w), height(h), y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)), v(u.size()) {
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + i % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(60 + i % 130);
            v[i] = static_cast<uint8_t>(200 - i % 140);
        }
    }
};

int32_t HeightOf(int64_t lines) { return static_cast<int32_t>(lines); }
int32_t WidthOf(int64_t lines) { return lines == 720 ? 1280 : 1920; }

void OursYuvToBgra(benchmark::State& state) {
    const int32_t w = WidthOf(state.range(0)), h = HeightOf(state.range(0));
    MacBitBufferNSOpenGL gl(nullptr, w, h, w, h, X11Target{});
    if (!gl.InitContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const Yuv picture(w, h);
    OpenGLVideoFrame frame(gl.GetOpenGLContext(), w, h, OpenGLVideoFrame::kFormatThreePlanes);
    if (!frame.Create()) {
        state.SkipWithError("no frame");
        return;
    }
    auto program = MakeConversionProgram(OpenGLVideoFrame::kFormatThreePlanes, gl.TextureTarget());
    const uint8_t* planes[4] = {picture.y.data(), picture.u.data(), picture.v.data(), nullptr};
    for (auto _ : state) {
        frame.LockPlanes(nullptr);
        frame.WriteFrame(planes, 0, h, w, w / 2, 0);
        frame.UnlockPlanes();
        gl.BeginCurrent(true);
        gl.BindDefaultFramebuffer();
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1, 1);
        DrawVideoFrame(program.get(), &frame, kBt601, 16.0f, SRECT{0, w, 0, h}, SRECT{0, w, 0, h});
        glFinish();
        gl.EndCurrent();
    }
    gl.BeginCurrent(true);
    program.reset();
    frame.Destroy();
    gl.EndCurrent();
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(w) * h * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void PeerYuvToBgra(benchmark::State& state) {
    const int32_t w = WidthOf(state.range(0)), h = HeightOf(state.range(0));
    const Yuv picture(w, h);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, table, 0, table, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    const uint8_t* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {w * 4};
    for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, planes, strides, 0, h, dst, dstStride));
    sws_freeContext(sws);
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(w) * h * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// A 1080p stage with range(0) % of its rows changed each frame: the upload at the unlock and the
// present.
void GlPresent(benchmark::State& state) {
    constexpr int32_t w = 1920, h = 1080;
    MacBitBufferNSOpenGL gl(nullptr, w, h, w, h, X11Target{});
    if (!gl.InitContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    Canvas* stage = gl.GetStageBuffer();
    const SRECT dirty{0, w, 0, static_cast<int32_t>(h * state.range(0) / 100)};
    uint8_t value = 0;
    for (auto _ : state) {
        stage->LockBits(&dirty, 0);
        for (int32_t row = dirty.ymin; row < dirty.ymax; ++row)
            stage->GetBits()[int64_t{row} * stage->GetRowBytes()] = ++value;
        stage->UnlockBits();
        gl.InvalidateRect(dirty.xmin, dirty.ymin, dirty.xmax, dirty.ymax);
        gl.UpdateScreen();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A stage whose top eighth changes every frame over a picture that changes every frame.
void ChangeStage(Canvas* stage, const SRECT& dirty, uint8_t* value) {
    stage->LockBits(&dirty, 0);
    for (int32_t row = dirty.ymin; row < dirty.ymax; ++row)
        stage->GetBits()[int64_t{row} * stage->GetRowBytes()] = ++*value;
    stage->UnlockBits();
}

void CountCpu(benchmark::State& state, double cpuStart) {
    state.counters["CPU ms/frame"] = benchmark::Counter((ProcessCpuSeconds() - cpuStart) * 1e3 /
                                                        static_cast<double>(std::max<int64_t>(1, state.iterations())));
}

// range(0) 1: the GL plane; 0: the software plane path.
void StageOverVideo(benchmark::State& state) {
    constexpr int32_t w = 1920, h = 1080;
    const bool glPlane = state.range(0) == 1;
    MacBitBufferNSOpenGL gl(nullptr, w, h, w, h, X11Target{});
    if (!gl.InitContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    Canvas* stage = gl.GetStageBuffer();
    Yuv picture(w, h);
    OpenGLFlipChain chain(&gl, gl.GetOpenGLContext(), OpenGLVideoFrame::kFormatThreePlanes);
    if (glPlane) {
        const int32_t window[4] = {0, w, 0, h};
        const double pan[2] = {0, 0}, zoom[2] = {1, 1};
        chain.PlaceInWindow(window, pan, zoom, 0);
        gl.SetVideoPlane(0, &chain);
    }
    const SRECT band{0, w, 0, h / 8};
    const SRECT whole{0, w, 0, h};
    const uint8_t* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    const int32_t strides[3] = {w, w / 2, w / 2};
    KitPlanes kit;
    kit.y = picture.y.data(), kit.u = picture.u.data(), kit.v = picture.v.data();
    kit.strideY = w, kit.strideU = kit.strideV = w / 2, kit.width = w, kit.height = h;
    uint8_t value = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        ++picture.y[static_cast<size_t>(value) * 7];
        if (glPlane) {
            ChangeStage(stage, band, &value);
            chain.ShowPlanarPicture(planes, strides, w, h, 0, false);
            gl.InvalidateRect(band.xmin, band.ymin, band.xmax, band.ymax);
        } else {
            // The plane's picture lands in the stage buffer beneath the stage: all of it changes.
            stage->LockBits(&whole, 0);
            YuvToBgraRows(kit, 0, h, w, stage->GetBits(), stage->GetRowBytes());
            stage->UnlockBits();
            ChangeStage(stage, band, &value);
            gl.InvalidateRect(whole.xmin, whole.ymin, whole.xmax, whole.ymax);
        }
        gl.UpdateScreen();
        glFinish();
    }
    CountCpu(state, cpuStart);
    gl.SetVideoPlane(0, nullptr);
    chain.ReleaseGL();
}

// Real time: llvmpipe renders on threads of its own.
BENCHMARK(OursYuvToBgra)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerYuvToBgra)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlPresent)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StageOverVideo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n%-24s %12s %12s %8s\n", "YUV 4:2:0 to BGRA", "GL Mpix/s", "swscale", "ratio");
    for (int lines : {720, 1080}) {
        const std::string arg = "/" + std::to_string(lines) + "/real_time";
        const double ours = reporter.medianCounter("OursYuvToBgra" + arg, "Mpixel/s");
        const double peer = reporter.medianCounter("PeerYuvToBgra" + arg, "Mpixel/s");
        if (ours > 0 && peer > 0)
            std::printf("%-24s %12.1f %12.1f %8.2f\n", (std::to_string(lines) + "p").c_str(), ours, peer, ours / peer);
    }
    for (int share : {5, 100})
        std::printf("GL present, %3d %% dirty: %.1f frames/s\n", share,
                    reporter.medianCounter("GlPresent/" + std::to_string(share) + "/real_time", "frames/s"));
    const double glPlane = reporter.medianCounter("StageOverVideo/1/real_time", "CPU ms/frame");
    const double softwarePlane = reporter.medianCounter("StageOverVideo/0/real_time", "CPU ms/frame");
    std::printf("\n%-32s %12s %14s %8s\n", "1080p stage over 1080p video", "GL plane", "software plane", "ratio");
    if (glPlane > 0 && softwarePlane > 0)
        std::printf("%-32s %12.2f %14.2f %8.2f\n", "CPU ms per frame", glPlane, softwarePlane, glPlane / softwarePlane);
    return 0;
}
