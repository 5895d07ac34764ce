// The client API against nginx with its RTMP module on loopback (started here, in a temporary
// folder, on a free port):
//  - BM_CallRoundTrip: call() to the server and its answer, one at a time; p50 and p99 in
//    microseconds as counters.
//  - BM_PublishFlv: an H.264/AAC FLV file of about 60 MB (made by ffmpeg once) published as fast
//    as the connection takes it. The whole job is timed, as it is for the peer: mapping and
//    reading the file, connecting, createStream, publish and sendMessage, until the server has
//    read it all. Then ffmpeg -c copy -f flv pushes the same file as a whole process (which adds
//    its own start of a few tens of milliseconds); the rates and the ratio of the times (ours
//    over ffmpeg's) are printed.
//  - BM_ConnectPlay beside BM_ConnectPlayRtmp: connect to NetStream.Play.Start, ours and librtmp's,
//    repetitions interleaved; p50 and p99 over all connects of each, and ours over librtmp's.
// Run: build/<release>/rtmp_sdk/RTMP/source/zmpconnector/bench/conn_bench

#include <benchmark/benchmark.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/BenchNginx.h"
#include "benchreport/RatioReporter.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/inetstream.h"
#include "zmpconnector/netstream.h"
#include "zmpcore/testing/flvfile.h"

using namespace zmp;

namespace {

using namespace std::chrono_literals;

benchnginx::Server gServer;
std::string gMedia;
double gLibraryMBps = 0;

std::string Url(const std::string& stream = {}) { return gServer.Url(stream); }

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

// Connect to Play.Start: connect, createStream and play of a live stream, until the server says
// the play started, ours beside librtmp (RTMP_Connect and RTMP_ConnectStream, which sends the
// same three commands and returns at the same status). Closing is not timed. Every connect's
// time is kept, over all repetitions, for the percentiles.
constexpr int kConnectsPerRepetition = 40;
constexpr int kConnectRepetitions = 9;
std::vector<double> gOurConnects;
std::vector<double> gRtmpConnects;

void BM_ConnectPlay(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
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
    if (!stream->play("idle", -2, -1, true, false) || !sink->Wait("NetStream.Play.Start")) {
      state.SkipWithError("play refused");
      return;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    gOurConnects.push_back(elapsed);
    connection->destroyStream(stream);
    connection->close(true);
  }
}

void BM_ConnectPlayRtmp(benchmark::State& state) {
  RTMP_LogSetLevel(RTMP_LOGCRIT);
  for (auto _ : state) {
    // librtmp parses the URL in place.
    std::string url = Url("idle") + " live=1";
    const auto start = std::chrono::steady_clock::now();
    RTMP* rtmp = RTMP_Alloc();
    RTMP_Init(rtmp);
    const bool playing = RTMP_SetupURL(rtmp, url.data()) && RTMP_Connect(rtmp, nullptr) && RTMP_ConnectStream(rtmp, 0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RTMP_Close(rtmp);
    RTMP_Free(rtmp);
    if (!playing) {
      state.SkipWithError("librtmp did not play");
      return;
    }
    state.SetIterationTime(elapsed);
    gRtmpConnects.push_back(elapsed);
  }
}

BENCHMARK(BM_ConnectPlay)->Iterations(kConnectsPerRepetition)->Repetitions(kConnectRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectPlayRtmp)->Iterations(kConnectsPerRepetition)->Repetitions(kConnectRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> values, int percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

void PrintConnects() {
  if (gOurConnects.empty() || gRtmpConnects.empty()) return;
  std::printf("connect to NetStream.Play.Start (%zu and %zu connects): ms ours, librtmp, ours/librtmp\n",
              gOurConnects.size(), gRtmpConnects.size());
  for (const int percent : {50, 99}) {
    const double ours = Percentile(gOurConnects, percent) * 1e3;
    const double theirs = Percentile(gRtmpConnects, percent) * 1e3;
    std::printf("  p%-3d %8.2f %8.2f %6.2f\n", percent, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
}

// ffmpeg pushing the same file to the same server, as fast as it goes; MB/s of the tags' bytes.
double FfmpegMBps() {
  const double bytes = MediaBytes(coreit::FlvFile(gMedia));
  // Three runs, their rate over the sum of their times, as the library's.
  double seconds = 0;
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = benchnginx::Run({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", gMedia, "-c", "copy", "-f", "flv",
                        Url("ff" + std::to_string(i))});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) return 0;
  }
  return bytes * kRuns / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  NetStream::SetUnpublishGrace(0ms);
  if (!gServer.Start()) {
    std::fprintf(stderr, "nginx with its RTMP module did not start\n");
    return 1;
  }
  gMedia = (gServer.Work() / "media.flv").string();
  if (benchnginx::Run({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset",
           "ultrafast", "-b:v", "8M",
           "-c:a", "aac", "-b:a", "128k", "-f", "flv", gMedia}) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the test media\n");
    gServer.Stop();
    return 1;
  }
  // The connect repetitions are interleaved with librtmp's at random, so that load on a shared
  // machine falls on both alike.
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, {"--benchmark_enable_random_interleaving=true"})) {
    gServer.Stop();
    return 1;
  }
  PrintConnects();
  // ffmpeg's push runs when ours did (a filter may leave it out).
  const double ffmpeg = gLibraryMBps > 0 ? FfmpegMBps() : 0;
  // As time for the same bytes: ours over ffmpeg's.
  if (ffmpeg > 0) std::printf("publish to nginx: MB/s client API %.1f, ffmpeg -c copy -f flv %.1f; time ours/ffmpeg %.2f\n",
                              gLibraryMBps, ffmpeg, ffmpeg / gLibraryMBps);
  benchmark::Shutdown();
  gServer.Stop();
  return 0;
}
