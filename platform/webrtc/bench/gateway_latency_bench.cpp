// Capture-to-peer latency: 1280 x 720 camera pictures at 30 a second, each with its number in the
// synthetic camera's counter blocks, from the moment they are handed over to the moment the
// stand-in aiortc gateway on loopback has decoded them (both sides read CLOCK_MONOTONIC). Ours
// goes through our converter, VP8 encoder and upstream; the peer is aiortc publishing the same
// pattern to the same gateway. Prints the median and 90th percentile of each and the ratio.
#include "webrtc/ImageConverter.h"
#include "webrtc/NativeWebRtcPlatform.h"
#include "webrtc/Vp8Encoder.h"
#include "webrtc/Vp8Packetizer.h"
#include "webrtc/testing/TestPictures.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 150;
// How long the last pictures may take to arrive before they count as lost.
constexpr std::chrono::milliseconds kInFlightLimit{5000};

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::uint16_t freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// Starts a program; with `in` or `out`, its standard input or output is a pipe whose other end
// is returned there.
pid_t spawn(const std::vector<std::string>& args, int* in = nullptr, int* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if ((in && pipe2(inPipe, O_CLOEXEC) != 0) || (out && pipe2(outPipe, O_CLOEXEC) != 0)) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in) posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  if (out) posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (in) {
    close(inPipe[0]);
    *in = inPipe[1];
  }
  if (out) {
    close(outPipe[1]);
    *out = outPipe[0];
  }
  return started ? pid : -1;
}

// Reads one line from `fd`, without buffering past it; false at the end of the stream.
bool readLine(int fd, std::string& line) {
  line.clear();
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// The stand-in gateway for the program's lifetime, in a folder of its own.
struct Gateway {
  Gateway() {
    folder = fs::temp_directory_path() / ("gateway-latency-" + std::to_string(getpid()));
    fs::create_directories(folder);
    port = freePort();
    int out = -1;
    pid = spawn({"/usr/bin/python3", QUENTH_AIORTC_GATEWAY, "--port", std::to_string(port), "--folder",
                 folder.string(), "--arrivals"},
                nullptr, &out);
    // The gateway says so once it listens; an end of its output first means it did not start.
    std::string line;
    while (out >= 0 && readLine(out, line) && line.rfind("listening on ", 0) != 0) {
    }
    if (out >= 0) close(out);
  }
  ~Gateway() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }
  std::map<std::uint32_t, std::int64_t> arrivals(const std::string& prefix) const {
    std::map<std::uint32_t, std::int64_t> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("arrivals-" + prefix, 0) != 0) continue;
      std::ifstream in(entry.path());
      std::int64_t ns;
      std::uint32_t counter;
      while (in >> ns >> counter) out.emplace(counter, ns);  // the first decode of each
    }
    return out;
  }
  // Waits until a picture numbered `counter` has arrived on a connection named `prefix...`, or
  // until `limit` has passed (a last picture may be lost); woken by the gateway's writes.
  void awaitArrival(const std::string& prefix, std::uint32_t counter, std::chrono::milliseconds limit) const {
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (arrivals(prefix).count(counter) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{watch, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char events[4096];
      if (read(watch, events, sizeof events) <= 0) break;
    }
    close(watch);
  }
  fs::path folder;
  std::uint16_t port = 0;
  pid_t pid = -1;
};

Gateway& gateway() {
  static Gateway g;
  return g;
}

struct Figures {
  double medianMs = 0;
  double p90Ms = 0;
  std::size_t matched = 0;
};
std::map<std::string, Figures> gFigures;

Figures latencies(const std::map<std::uint32_t, std::int64_t>& sent, const std::map<std::uint32_t, std::int64_t>& got) {
  std::vector<double> ms;
  for (const auto& [counter, at] : sent) {
    auto it = got.find(counter);
    if (it != got.end()) ms.push_back(static_cast<double>(it->second - at) / 1e6);
  }
  Figures f;
  f.matched = ms.size();
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.medianMs = ms[ms.size() / 2];
  f.p90Ms = ms[ms.size() * 9 / 10];
  return f;
}

class PatternSource : public webrtc::VideoSource {
 public:
  PatternSource() : VideoSource(webrtc::PixelFormat::kBgr24, {kWidth, kHeight, kFps}) {}
  std::string label() const override { return "PatternSource"; }

 protected:
  webrtc::Promise<void> doStart() override { return webrtc::Promise<void>::resolved(); }
  webrtc::Promise<void> doStop() override { return webrtc::Promise<void>::resolved(); }
};

std::vector<std::uint8_t> cameraFrame(std::uint32_t n) {
  return webrtc::testing::patternPicture(kWidth, kHeight, n, webrtc::PixelFormat::kBgr24);
}

void BM_OurCameraToPeerLatency(benchmark::State& state) {
  Gateway& g = gateway();
  webrtc::NativeWebRtcPlatform platform({{"127.0.0.1"}});
  auto client = platform.createClient({"ws://127.0.0.1:" + std::to_string(g.port) + "/", "bench", "ours", "d", "c"});
  std::promise<webrtc::IGatewayClient::Channels> registered;
  client->registerClient("t").then([&](const auto& channels) { registered.set_value(channels); },
                                   [&](const webrtc::Error&) { registered.set_value({}); });
  auto channels = registered.get_future().get();
  if (channels.empty()) {
    state.SkipWithError("no registration");
    return;
  }
  auto source = std::make_shared<PatternSource>();
  auto track = webrtc::VideoTrack::create(source);
  track->next(std::make_shared<webrtc::ImageConverter>())
      .next(std::make_shared<webrtc::Vp8Encoder>(webrtc::VideoConfig{kWidth, kHeight, kFps}))
      .next(std::make_shared<webrtc::Vp8Packetizer>());
  auto connection = channels[0]->createSfuUpstreamConnection(nullptr, std::make_shared<webrtc::VideoStream>(track), "ours");
  std::promise<bool> connected;
  connection->open().then([&](const auto&) { connected.set_value(true); },
                          [&](const webrtc::Error&) { connected.set_value(false); });
  if (!connected.get_future().get()) {
    state.SkipWithError("not connected");
    return;
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < kFrames; ++i) pictures.push_back(cameraFrame(static_cast<std::uint32_t>(i)));
  std::map<std::uint32_t, std::int64_t> sent;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 1000 / kFps));
      sent[static_cast<std::uint32_t>(i)] = monotonicNs();
      webrtc::VideoFrame frame{{kWidth, kHeight, kWidth * 3, webrtc::PixelFormat::kBgr24,
                                std::make_shared<const std::vector<std::uint8_t>>(pictures[i])},
                               i * 1000 / kFps};
      source->raiseFrame(std::move(frame));
    }
    g.awaitArrival("upstream-", kFrames - 1, kInFlightLimit);  // the last pictures in flight
    state.SetIterationTime(static_cast<double>(kFrames) / kFps);
  }
  connection->close();
  Figures f = latencies(sent, g.arrivals("upstream-"));
  gFigures["ours"] = f;
  state.counters["median_ms"] = f.medianMs;
  state.counters["p90_ms"] = f.p90Ms;
  state.counters["pictures"] = static_cast<double>(f.matched);
}

void BM_PeerAiortcToPeerLatency(benchmark::State& state) {
  Gateway& g = gateway();
  const fs::path sentFile = g.folder / "peer-sent.log";
  for (auto _ : state) {
    int in = -1;
    pid_t pid = spawn({"/usr/bin/python3", QUENTH_AIORTC_SENDER, "--url",
                       "ws://127.0.0.1:" + std::to_string(g.port) + "/", "--frames", std::to_string(kFrames), "--sent",
                       sentFile.string()},
                      &in);
    // The sender has handed over its last picture once the gateway decodes it; then it may go.
    g.awaitArrival("peer-", kFrames - 1, std::chrono::seconds(30) + kInFlightLimit);
    if (in >= 0) {
      (void)!write(in, "\n", 1);
      close(in);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(static_cast<double>(kFrames) / kFps);
  }
  std::map<std::uint32_t, std::int64_t> sent;
  std::ifstream in(sentFile);
  std::int64_t ns;
  std::uint32_t counter;
  while (in >> ns >> counter) sent.emplace(counter, ns);
  Figures f = latencies(sent, g.arrivals("peer-"));
  gFigures["peer"] = f;
  state.counters["median_ms"] = f.medianMs;
  state.counters["p90_ms"] = f.p90Ms;
  state.counters["pictures"] = static_cast<double>(f.matched);
}

BENCHMARK(BM_OurCameraToPeerLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerAiortcToPeerLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a sender that ended early must not end the benchmark
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const Figures ours = gFigures["ours"];
  const Figures peer = gFigures["peer"];
  std::printf("\ncapture-to-peer latency, %dx%d at %d fps: ours median %.1f ms (p90 %.1f, %zu pictures), aiortc median %.1f ms "
              "(p90 %.1f, %zu pictures), ratio %.2f\n",
              kWidth, kHeight, kFps, ours.medianMs, ours.p90Ms, ours.matched, peer.medianMs, peer.p90Ms, peer.matched,
              peer.medianMs > 0 ? ours.medianMs / peer.medianMs : 0.0);
  benchmark::Shutdown();
  return 0;
}
