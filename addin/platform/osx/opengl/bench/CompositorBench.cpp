// The GL path on llvmpipe (headless: EGL without a surface): YUV 4:2:0 at 720p and 1080p written
// into a video frame, uploaded and converted by its program, beside libswscale's conversion with
// the same matrix (Mpixel/s); and the present of a 1080p stage with 5 % and 100 % of it changed
// (upload and draw; frames/s). The ratio table follows Google Benchmark's report.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <memory>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/Canvas.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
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

// Real time: llvmpipe renders on threads of its own.
BENCHMARK(OursYuvToBgra)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerYuvToBgra)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlPresent)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    return 0;
}
