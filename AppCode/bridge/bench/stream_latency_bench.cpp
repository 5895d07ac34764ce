// Capture-to-page latency of live video through nginx with its RTMP module (started here on a
// free loopback port, in a temporary folder), p50 and p95 in milliseconds:
//  - BM_CameraToPage: the synthetic camera at 640x480 and 30 frames a second, encoded to VP6 and
//    published by one connection handler, played by a second one and decoded for its page. A
//    frame's latency runs from the moment the camera hands it over to the moment the page gets
//    it; the frame counter in the picture pairs the two.
//  - BM_FfmpegToFfmpeg, the peer: the same pictures written to an FFmpeg that publishes them as
//    Sorenson Spark (FFmpeg has no VP6 encoder), played by a second FFmpeg that decodes them to
//    raw pictures on its standard output; from the write into the publisher to the read from the
//    player. Both sides are whole pipelines of two programs or two connections over one server.
// Then the ratio of ours to the peer's. Each side is measured from a second after its first frame
// came through: before that it measures start-up, not latency. The FFmpeg player runs with its
// low-delay options (no input buffer, no probing).
// Run: build/release/AppCode/bridge/bench/stream_latency_bench

#include "BenchNginx.h"
#include "app_base/ProcessClock.h"
#include "avcapture/CaptureDevices.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "bridge/IConnectionHandler.h"
#include "bridge/IMeetingConnSink.h"
#include "media_camera/Camera.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrameRate = 30;
constexpr auto kWarmUp = 1s;
constexpr auto kMeasured = 5s;

bench::Nginx* gNginx = nullptr;
std::map<std::string, double> gFigures;

// When each frame number was handed over and when it arrived; the latencies of those that did.
class CLatencies {
 public:
  void sent(uint32_t frame) {
    std::lock_guard lock(mutex_);
    sent_[frame] = Clock::now();
  }
  void arrived(uint32_t frame) {
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      anyArrived_ = true;
      const auto found = sent_.find(frame);
      if (found != sent_.end() && found->second >= measureFrom_) {
        millis_.push_back(std::chrono::duration<double, std::milli>(now - found->second).count());
      }
    }
    firstArrival_.notify_all();
  }
  // The pipeline is running once a first frame has come through.
  bool waitForFirstArrival() {
    std::unique_lock lock(mutex_);
    return firstArrival_.wait_for(lock, 30s, [&] { return anyArrived_; });
  }
  // Measures the frames handed over from a warm-up after the first arrival, for a while.
  void measure() {
    if (!waitForFirstArrival()) return;
    measureFrom(Clock::now() + kWarmUp);
    std::this_thread::sleep_for(kWarmUp + kMeasured);
  }
  void measureFrom(Clock::time_point start) {
    std::lock_guard lock(mutex_);
    measureFrom_ = start;
  }
  void report(benchmark::State& state, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (millis_.empty()) {
      state.SkipWithError("no frame arrived");
      return;
    }
    std::sort(millis_.begin(), millis_.end());
    const double p50 = millis_[millis_.size() / 2];
    const double p95 = millis_[std::min(millis_.size() - 1, millis_.size() * 95 / 100)];
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    state.counters["frames"] = static_cast<double>(millis_.size());
    gFigures[name + ".p50"] = p50;
    gFigures[name + ".p95"] = p95;
  }

 private:
  std::mutex mutex_;
  std::condition_variable firstArrival_;
  bool anyArrived_ = false;
  std::map<uint32_t, Clock::time_point> sent_;
  Clock::time_point measureFrom_ = Clock::time_point::max();
  std::vector<double> millis_;
};

// The playing page: its events, and the frame counter of every picture it is given.
class CLatencyPage : public IMeetingConnSink {
 public:
  explicit CLatencyPage(CLatencies* latencies) : latencies_(latencies) {}
  bool dispatchJson(Json::Value&& event) override {
    {
      std::lock_guard lock(mutex_);
      codes_.push_back(event["status"]["code"].asString() + event["info"]["code"].asString());
    }
    changed_.notify_all();
    return true;
  }
  bool dispatchVideoImage(const std::string&, CSize size, TVideoFramePixels pixels) override {
    if (latencies_ != nullptr && pixels && size.cx == kWidth) {
      if (auto frame = avcapture::readFrameCounter(pixels->data(), kWidth * 4, kWidth)) latencies_->arrived(*frame);
    }
    return true;
  }
  bool waitFor(const std::string& code) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); });
  }

 private:
  CLatencies* const latencies_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> codes_;
};

// The camera's side: notes when each numbered frame is handed over and publishes what it encodes.
class CTimingCameraHandler : public ICameraOutHandler {
 public:
  CTimingCameraHandler(IConnectionHandler* publisher, CLatencies* latencies)
      : publisher_(publisher), latencies_(latencies) {}
  void cancelPendingCallbacks(int) override {}
  bool handleRawBitmap(int, CSize size, TCameraPageBuffer pixels) override {
    if (!pixels || size.cx != kWidth) return false;
    if (auto frame = avcapture::readFrameCounter(pixels->data(), kWidth * 4, kWidth)) latencies_->sent(*frame);
    return true;
  }
  bool handleRawFrame(CSize, std::pair<std::byte*, size_t>) override { return true; }
  bool sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                           std::chrono::milliseconds timestamp) override {
    return publisher_->sendVideoDataToStream(streamId, data, timestamp);
  }

 private:
  IConnectionHandler* const publisher_;
  CLatencies* const latencies_;
};

Json::Value Json(const std::string& text) {
  Json::Value out;
  std::istringstream(text) >> out;
  return out;
}

bool Connect(IConnectionHandler& handler, CLatencyPage& page) {
  return handler.handleCommand(Json(R"({"type": "NCFunc", "method": "connect", "url": ")" + gNginx->Url() +
                                    R"(", "params": {}})")) &&
         page.waitFor("NetConnection.Connect.Success");
}

bool Stream(IConnectionHandler& handler, CLatencyPage& page, const std::string& nsId, const std::string& method,
            const std::string& started) {
  return handler.handleCommand(Json(R"({"type": "NCFunc", "method": "createNetStream", "nsId": ")" + nsId + R"("})")) &&
         page.waitFor("Success") &&
         handler.handleCommand(Json(R"({"type": "NSFunc", "nsId": ")" + nsId + R"(", "method": ")" + method +
                                    R"(", "streamName": "cam", "live": true})")) &&
         page.waitFor(started);
}

void BM_CameraToPage(benchmark::State& state) {
  for (auto _ : state) {
    CLatencies latencies;
    CLatencyPage publishingPage(nullptr);
    CLatencyPage playingPage(&latencies);
    auto publisher = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &publishingPage);
    auto player = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &playingPage);
    if (!Connect(*publisher, publishingPage) || !Connect(*player, playingPage) ||
        !Stream(*publisher, publishingPage, "pub", "publish", "NetStream.Publish.Start")) {
      state.SkipWithError("no connection to nginx");
      return;
    }
    CTimingCameraHandler handler(publisher.get(), &latencies);
    CCamera camera(1, L"Synthetic", avcapture::CSyntheticCameraDevices::kUniqueId, false);
    camera.setOutputHandler(&handler);
    camera.initialize(CSize(kWidth, kHeight), kFrameRate);
    if (!camera.start()) {
      state.SkipWithError("the camera did not start");
      return;
    }
    camera.setCompressorParameters(kVideoVp6, 614400, kFrameRate, 100);
    camera.setTargetStreamId("pub");
    if (!Stream(*player, playingPage, "play", "play", "NetStream.Play.Start")) {
      state.SkipWithError("nothing to play");
      return;
    }
    latencies.measure();
    camera.stop();
    latencies.report(state, "ours");
  }
}

// A child program with its standard input or output on a pipe.
struct TChild {
  pid_t pid = -1;
  int fd = -1;
};

TChild Spawn(const std::vector<std::string>& arguments, bool writeToIt) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int childEnd = writeToIt ? pipeFds[0] : pipeFds[1];
  posix_spawn_file_actions_adddup2(&actions, childEnd, writeToIt ? STDIN_FILENO : STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  TChild child;
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  child.fd = writeToIt ? pipeFds[1] : pipeFds[0];
  return child;
}

// The peer's work is measured while it runs; at the end it is killed, not asked to finish. Its
// pipe is closed by Close once the thread that reads or writes it has ended.
void End(TChild& child) {
  if (child.pid > 0) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
  child.pid = -1;
}

void Close(TChild& child) {
  if (child.fd >= 0) ::close(child.fd);
  child.fd = -1;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void BM_FfmpegToFfmpeg(benchmark::State& state) {
  const std::string url = gNginx->Url() + "/peer";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (auto _ : state) {
    CLatencies latencies;
    TChild publisher = Spawn({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "uyvy422",
                              "-s", size, "-r", std::to_string(kFrameRate), "-i", "-", "-c:v", "flv", "-g",
                              std::to_string(kFrameRate), "-b:v", "614400", "-f", "flv", url},
                             true);
    if (publisher.pid < 0) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    std::atomic<bool> stop{false};
    std::thread camera([&] {
      std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * 2 * kHeight);
      auto next = Clock::now();
      for (uint32_t number = 0; !stop; ++number) {
        avcapture::TTestPattern::draw(frame.data(), static_cast<size_t>(kWidth) * 2, kWidth, kHeight, number);
        latencies.sent(number);
        if (!WriteAll(publisher.fd, frame.data(), frame.size())) return;
        next += std::chrono::microseconds(1'000'000 / kFrameRate);
        std::this_thread::sleep_until(next);
      }
    });
    // nginx holds a player of a stream not yet published until the publisher's first frames.
    TChild player = Spawn({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                           "-probesize", "32", "-analyzeduration", "0", "-i", url, "-f",
                           "rawvideo", "-pix_fmt", "bgra", "-"},
                          false);
    std::thread reader([&] {
      std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * 4 * kHeight);
      while (ReadAll(player.fd, picture.data(), picture.size())) {
        const auto* bytes = reinterpret_cast<const std::byte*>(picture.data());
        if (auto number = avcapture::readFrameCounter(bytes, kWidth * 4, kWidth)) latencies.arrived(*number);
      }
    });
    latencies.measure();
    stop = true;
    // Ending the publisher first frees a camera thread blocked on its full pipe.
    End(publisher);
    camera.join();
    Close(publisher);
    End(player);
    reader.join();
    Close(player);
    latencies.report(state, "peer");
  }
}

BENCHMARK(BM_CameraToPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegToFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::Nginx nginx;
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx with the RTMP module did not start\n");
    return 1;
  }
  gNginx = &nginx;
  // A peer program that ends early closes its pipe: a write then fails instead of ending us.
  ::signal(SIGPIPE, SIG_IGN);
  avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
  benchmark::RunSpecifiedBenchmarks();
  avcapture::ICaptureDevices::setSystemForTests(nullptr);
  if (gFigures.count("ours.p50") != 0 && gFigures.count("peer.p50") != 0) {
    std::printf("capture to page p50: ours %.1f ms, FFmpeg to FFmpeg %.1f ms, ratio %.2f\n", gFigures["ours.p50"],
                gFigures["peer.p50"], gFigures["ours.p50"] / gFigures["peer.p50"]);
    std::printf("capture to page p95: ours %.1f ms, FFmpeg to FFmpeg %.1f ms, ratio %.2f\n", gFigures["ours.p95"],
                gFigures["peer.p95"], gFigures["ours.p95"] / gFigures["peer.p95"]);
  }
  benchmark::Shutdown();
  return 0;
}
