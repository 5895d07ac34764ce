// Screen capture per frame: a 1920 x 1080 display captured from a private Xvfb through the X11
// desktop and converted to the encoder's 24-bit frame, against the capture budget of a frame (the
// 100 ms the loop leaves in each interval); and the R, G, B, A to 24-bit conversion beside
// libyuv's conversion of the same bytes.
#include "media_screen/FrameConverter.h"
#include "media_screen/MacScreenCamera.h"

#include "benchreport/RatioReporter.h"
#include "desktop/X11Desktop.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libyuv/convert_from_argb.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kRow24 = (kWidth * 3 + 3) & ~3;
constexpr double kCaptureBudgetMs = 100.0;

// Xvfb on the first free display number, which it writes to a pipe once it accepts connections.
class CBenchXvfb {
 public:
  CBenchXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[32] = {};
    size_t got = 0;
    while (got < sizeof buffer - 1) {
      const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (std::memchr(buffer, '\n', got)) break;
    }
    close(fds[0]);
    if (got && std::memchr(buffer, '\n', got)) display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
  }
  ~CBenchXvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::vector<uint8_t> testFrame() {
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  return rgba;
}

ScreenDataBlockList* tilesFor() {
  ScreenDataBlockList* tiles = nullptr;
  CScreenCamera::SetupBlocks(kWidth, kHeight, static_cast<long>(kRow24 - kWidth * 3), tiles);
  return tiles;
}

void BM_X11CaptureAndConvert(benchmark::State& state) {
  CBenchXvfb server;
  auto desktop = server.display().empty() ? nullptr : desktop::CX11Desktop::open(server.display().c_str());
  if (!desktop) {
    state.SkipWithError("no Xvfb");
    return;
  }
  ScreenDataBlockList* tiles = tilesFor();
  std::vector<uint8_t> bitmap(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<uint8_t> frame(kRow24 * kHeight);
  for (auto _ : state) {
    auto image = desktop->createDisplayImage(1, {0, 0, kWidth, kHeight});
    if (!image) {
      state.SkipWithError("no image");
      break;
    }
    for (int y = 0; y < kHeight; ++y) std::memcpy(bitmap.data() + static_cast<size_t>(y) * kWidth * 4, image->row(y), kWidth * 4);
    ConvertRgbaTo24(bitmap.data(), kWidth * 4, kWidth, kHeight, *tiles, frame.data(), frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  ScreenDataBlockList::Release(tiles);
}
BENCHMARK(BM_X11CaptureAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertRgbaTo24(benchmark::State& state) {
  auto rgba = testFrame();
  std::vector<uint8_t> frame(kRow24 * kHeight);
  ScreenDataBlockList* tiles = tilesFor();
  for (auto _ : state) {
    ConvertRgbaTo24(rgba.data(), kWidth * 4, kWidth, kHeight, *tiles, frame.data(), frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  ScreenDataBlockList::Release(tiles);
}
BENCHMARK(BM_ConvertRgbaTo24)->Unit(benchmark::kMillisecond);

void BM_LibyuvToRgb24(benchmark::State& state) {
  auto rgba = testFrame();
  std::vector<uint8_t> frame(kRow24 * kHeight);
  for (auto _ : state) {
    libyuv::ARGBToRGB24(rgba.data(), kWidth * 4, frame.data(), static_cast<int>(kRow24), kWidth, kHeight);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_LibyuvToRgb24)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
  const auto milliseconds = [&](const char* name) { return reporter.medianRealSeconds(name) * 1e3; };
  if (reporter.find("BM_X11CaptureAndConvert/real_time") != nullptr) {
    const double capture = milliseconds("BM_X11CaptureAndConvert/real_time");
    std::printf("capture + conversion of %dx%d: median %.2f ms per frame; budget %.0f ms per frame: %.2f of it\n",
                kWidth, kHeight, capture, kCaptureBudgetMs, capture / kCaptureBudgetMs);
  }
  if (reporter.find("BM_ConvertRgbaTo24") != nullptr && reporter.find("BM_LibyuvToRgb24") != nullptr) {
    const double ours = milliseconds("BM_ConvertRgbaTo24");
    const double peer = milliseconds("BM_LibyuvToRgb24");
    std::printf("24-bit conversion, medians: ours %.3f ms, libyuv %.3f ms, ratio %.2f\n", ours, peer, ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
