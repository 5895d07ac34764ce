// The cost of one tick's dispatch through the main run loop (a source signalled, the loop's poll
// woken, the source performed) beside a bare poll over an eventfd; and the headless capture's
// PNG writing of 720p frames beside ffmpeg's PNG encoder writing the same frames.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchreport/CommandTimer.h"
#include "benchreport/RatioReporter.h"
#include "core/raster/MemoryCanvas.h"
#include "platformplayer/automation/StageCapture.h"
#include "platformplayer/player/MainRunLoop.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int kFrames = 30;

void OursDispatch(benchmark::State& state) {
    MainRunLoop loop;
    int64_t performs = 0;
    RunLoopSource* source = loop.AddSource([&] { ++performs; });
    for (auto _ : state) {
        source->Signal();
        loop.RunOnce(std::chrono::milliseconds(1000));
    }
    if (performs != state.iterations()) state.SkipWithError("a signal was not performed");
}

void PeerDispatch(benchmark::State& state) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (auto _ : state) {
        const uint64_t one = 1;
        if (write(fd, &one, sizeof one) != sizeof one) state.SkipWithError("write");
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1000);
        uint64_t count = 0;
        if (read(fd, &count, sizeof count) != sizeof count) state.SkipWithError("read");
        benchmark::DoNotOptimize(count);
    }
    close(fd);
}

MemoryCanvas& Frame() {
    static MemoryCanvas canvas;
    if (canvas.Width() == 0) {
        canvas.Allocate(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = canvas.Bits() + static_cast<size_t>(y) * static_cast<size_t>(canvas.RowBytes());
            for (int32_t x = 0; x < kWidth; ++x) {
                row[x * 4 + 0] = static_cast<uint8_t>(x);
                row[x * 4 + 1] = static_cast<uint8_t>(y);
                row[x * 4 + 2] = static_cast<uint8_t>((x / 40 + y / 40) % 2 ? 0xC0 : 0x20);
                row[x * 4 + 3] = 0xFF;
            }
        }
    }
    return canvas;
}

std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("dispatch_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// kFrames frames written as PNG files.
void OursPng(benchmark::State& state) {
    const MemoryCanvas& canvas = Frame();
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            if (StageCapture::WritePng(Folder().string(), "ours_" + std::to_string(i) + ".png", canvas).empty())
                state.SkipWithError("no file written");
    }
}

// ffmpeg encoding the same raw frames into PNG files (its start-up included, once per run).
void PeerPng(benchmark::State& state) {
    const MemoryCanvas& canvas = Frame();
    const std::filesystem::path raw = Folder() / "frames.bgra";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < kFrames; ++i)
            for (int32_t y = 0; y < kHeight; ++y)
                out.write(reinterpret_cast<const char*>(canvas.Bits() + static_cast<size_t>(y) * canvas.RowBytes()),
                          kWidth * 4);
    }
    for (auto _ : state) {
        const double seconds =
            benchreport::secondsToRun({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                       "bgra", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
                                       raw.string(), "-pix_fmt", "rgba", (Folder() / "peer_%d.png").string()});
        if (seconds < 0) state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(OursDispatch);
BENCHMARK(PeerDispatch);
BENCHMARK(OursPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerPng)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    std::filesystem::remove_all(Folder());
    if (!ran) return 1;
    const double ours = reporter.medianRealSeconds("OursDispatch");
    const double bare = reporter.medianRealSeconds("PeerDispatch");
    if (ours > 0 && bare > 0)
        std::printf("\ntick dispatch: ours %.0f ns, bare poll %.0f ns, ratio %.2f\n", ours * 1e9, bare * 1e9,
                    ours / bare);
    const double png = reporter.medianRealSeconds("OursPng/real_time");
    const double ffmpeg = reporter.medianRealSeconds("PeerPng/manual_time");
    if (png > 0 && ffmpeg > 0)
        std::printf("%d PNG frames of %dx%d: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f\n", kFrames, kWidth, kHeight,
                    png * 1e3, ffmpeg * 1e3, png / ffmpeg);
    return 0;
}
