// The client API against nginx with its RTMP module on loopback (started here, in a temporary
// folder, on a free port):
//  - BM_CallRoundTrip: call() to the server and its answer, one at a time; p50 and p99 in
//    microseconds as counters.
//  - BM_PublishFlv: an H.264/AAC FLV file of about 60 MB (made by ffmpeg once) published as fast
//    as the connection takes it. The whole job is timed, as it is for the peer: mapping and
//    reading the file, connecting, createStream, publish and sendMessage, until the server has
//    read it all. Then ffmpeg -c copy -f flv pushes the same file as a whole process (which adds
//    its own start of a few tens of milliseconds), and the ratio of the two rates is printed.
// Run: build/<release>/rtmp_sdk/RTMP/source/zmpconnector/bench/conn_bench

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zmpconnector/inetconnection.h"
#include "zmpconnector/inetstream.h"
#include "zmpconnector/netstream.h"
#include "zmpcore/testing/flvfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path gWork;
pid_t gNginx = -1;
int gPort = 0;
std::string gMedia;
double gLibraryMBps = 0;

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int Run(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartNginx() {
  char pattern[] = "/tmp/conn-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return false;
  gWork = pattern;
  fs::create_directories(gWork / "logs");
  gPort = FreePort();
  std::ofstream(gWork / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                      << "error_log " << (gWork / "logs/error.log").string() << ";\n"
                                      << "pid " << (gWork / "nginx.pid").string() << ";\n"
                                      << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                                      << "events { worker_connections 64; }\n"
                                      << "rtmp { access_log off; server { listen 127.0.0.1:" << gPort
                                      << "; ack_window 2000000000; max_message 16M;\n"
                                      << "application live { live on; } } }\n";
  gNginx = Spawn({"/usr/sbin/nginx", "-p", gWork.string(), "-c", (gWork / "nginx.conf").string()});
  for (int i = 0; i < 100 && !Listening(gPort); ++i) std::this_thread::sleep_for(50ms);
  return Listening(gPort);
}

void StopNginx() {
  if (gNginx > 0) {
    ::kill(gNginx, SIGTERM);
    ::waitpid(gNginx, nullptr, 0);
  }
  if (!gWork.empty()) fs::remove_all(gWork);
}

std::string Url(const std::string& stream = {}) {
  return "rtmp://127.0.0.1:" + std::to_string(gPort) + "/live" + (stream.empty() ? "" : "/" + stream);
}

class StatusWaiter : public INetConnectionSink, public INetStreamSink {
 public:
  using INetConnectionSink::onStatus;
  void onStatus(const INetConnection*, StatusInfo info) override { Add(info.code); }
  void onCommand(const INetConnection*, std::string_view, std::shared_ptr<IByteBuffer>&&,
                 std::shared_ptr<IResultObserver>) override {}
  void onStatus(INetStream*, std::string_view code, std::string_view, std::string_view, std::string_view) override {
    Add(std::string(code));
  }
  void onData(INetStream*, std::string_view, std::shared_ptr<IByteBuffer>) override {}
  void onMessage(INetStream*, TStreamTime, EMessageType, std::shared_ptr<IByteBuffer>) override {}
  void onPlayStatus(INetStream*, std::string, std::string) override {}

  bool Wait(const std::string& code) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, 10s, [&] { return std::find(m_Codes.begin(), m_Codes.end(), code) != m_Codes.end(); });
  }

 private:
  void Add(std::string code) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Codes.push_back(std::move(code));
    }
    m_Changed.notify_all();
  }
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Codes;
};

class Answer : public IResultObserver {
 public:
  void OnResult(ECommandResponse, std::shared_ptr<IByteBuffer>&&) override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Done = true;
    }
    m_Changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const bool ok = m_Changed.wait_for(lock, 5s, [&] { return m_Done; });
    m_Done = false;
    return ok;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Done = false;
};

void BM_CallRoundTrip(benchmark::State& state) {
  auto sink = std::make_shared<StatusWaiter>();
  auto connection = createNetConnection(sink.get(), kAmfEncodingType_Amf0);
  if (!connection->connect(Url(), nullptr) || !sink->Wait("NetConnection.Connect.Success")) {
    state.SkipWithError("no connection to nginx");
    return;
  }
  auto answer = std::make_shared<Answer>();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // nginx answers createStream; each call is one request and its response.
    connection->call("createStream", nullptr, answer);
    if (!answer->Wait()) {
      state.SkipWithError("no answer");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  connection->close(true);
}
BENCHMARK(BM_CallRoundTrip)->Iterations(2000)->UseRealTime();

// The media bytes of a file's tags: what both publishers send.
bool IsMedia(std::uint8_t type) { return type == 8 || type == 9 || type == 18; }

double MediaBytes(const coreit::FlvFile& file) {
  double bytes = 0;
  for (const auto& tag : file.tags()) bytes += IsMedia(tag.type) ? static_cast<double>(tag.payload.size()) : 0;
  return bytes;
}

void BM_PublishFlv(benchmark::State& state) {
  double bytes = 0;
  int round = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    coreit::FlvFile file(gMedia);
    bytes = MediaBytes(file);
    auto sink = std::make_shared<StatusWaiter>();
    auto connection = createNetConnection(sink.get(), kAmfEncodingType_Amf0);
    if (!connection->connect(Url(), nullptr) || !sink->Wait("NetConnection.Connect.Success")) {
      state.SkipWithError("no connection to nginx");
      return;
    }
    auto stream = connection->createStream(sink);
    if (!stream || !sink->Wait("Success")) {
      state.SkipWithError("no stream");
      return;
    }
    stream->publish("lib" + std::to_string(round++), "live");
    if (!sink->Wait("NetStream.Publish.Start")) {
      state.SkipWithError("publish refused");
      return;
    }
    // Each payload is copied once out of the mapping, as ffmpeg copies each packet out of its
    // read buffer.
    for (const auto& tag : file.tags()) {
      if (!IsMedia(tag.type)) continue;
      auto payload = IByteBuffer::Create(static_cast<unsigned>(tag.payload.size()), nullptr);
      if (!tag.payload.empty()) payload->CopyFrom(tag.payload.data(), static_cast<unsigned>(tag.payload.size()));
      stream->sendMessage(TStreamTime(tag.timestamp), static_cast<EMessageType>(tag.type), std::move(payload));
    }
    while (stream->getQueueLength() > 0) std::this_thread::sleep_for(100us);
    // The server answers a call only after it has read everything sent before it.
    auto answer = std::make_shared<Answer>();
    connection->call("createStream", nullptr, answer);
    if (!answer->Wait()) {
      state.SkipWithError("no answer after the media");
      return;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    connection->destroyStream(stream);
    connection->close(true);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * static_cast<double>(state.iterations())));
  gLibraryMBps = bytes * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["MB_per_s"] = gLibraryMBps;
}

BENCHMARK(BM_PublishFlv)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ffmpeg pushing the same file to the same server, as fast as it goes; MB/s of the tags' bytes.
double FfmpegMBps() {
  const double bytes = MediaBytes(coreit::FlvFile(gMedia));
  // Three runs, their rate over the sum of their times, as the library's.
  double seconds = 0;
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = Run({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", gMedia, "-c", "copy", "-f", "flv",
                        Url("ff" + std::to_string(i))});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) return 0;
  }
  return bytes * kRuns / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  NetStream::SetUnpublishGrace(0ms);
  if (!StartNginx()) {
    std::fprintf(stderr, "nginx with its RTMP module did not start\n");
    StopNginx();
    return 1;
  }
  gMedia = (gWork / "media.flv").string();
  if (Run({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset",
           "ultrafast", "-b:v", "8M",
           "-c:a", "aac", "-b:a", "128k", "-f", "flv", gMedia}) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the test media\n");
    StopNginx();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  const double ffmpeg = FfmpegMBps();
  std::printf("publish to nginx: client API %.1f MB/s, ffmpeg -c copy -f flv %.1f MB/s, ratio %.2f\n", gLibraryMBps,
              ffmpeg, ffmpeg > 0 ? gLibraryMBps / ffmpeg : 0.0);
  benchmark::Shutdown();
  StopNginx();
  return 0;
}
