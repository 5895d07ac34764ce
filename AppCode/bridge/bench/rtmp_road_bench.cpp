// The page's RTMP road, timed:
//  - BM_PageCallRoundTrip: a page "call" with a responder, through the connection handler and the
//    library to nginx with its RTMP module (started here on a free loopback port, in a temporary
//    folder) and back as the page's "onResponder" event; p50 and p99 in microseconds. Beside it
//    BM_LibraryCallRoundTrip, the same call through the library alone, and the ratio.
//  - BM_JsonToAmf, BM_AmfToJson: the value mapping of a nested value of about 1 KB and 100 KB of
//    JSON text, in bytes of JSON text per second; beside them BM_JsonCppParseWrite, JsonCpp's own
//    parse and write of the same text, and the ratio of both directions together to it.
// nginx answers "createStream" calls; the scripted RTMP server of the connection tests is test
// code that the release build does not have.
// Run: build/release/AppCode/bridge/bench/rtmp_road_bench

#include "BenchNginx.h"
#include "benchreport/RatioReporter.h"
#include "bridge/AmfJsonUtils.h"
#include "bridge/IConnectionHandler.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "zmpconnector/inetconnection.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zmp;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCallRounds = 2000;
constexpr std::chrono::seconds kAnswerWait{5};

using bench::Nginx;
Nginx* gNginx = nullptr;
std::map<std::string, double> gFigures;

void Percentiles(benchmark::State& state, std::vector<double>& micros, const std::string& name) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const double p50 = micros[micros.size() / 2];
  const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  gFigures[name + ".p50"] = p50;
  gFigures[name + ".p99"] = p99;
}

Json::Value Parse(const std::string& text) {
  Json::Value out;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  return out;
}

void BM_PageCallRoundTrip(benchmark::State& state) {
  CRecordingMeetingConn page;
  auto handler = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
  Json::Value connect = Parse(R"({"type": "NCFunc", "method": "connect", "params": {"encoding": 0}})");
  connect["url"] = gNginx->Url();
  if (!handler->handleCommand(std::move(connect)) ||
      !page.waitForEvent(CRecordingMeetingConn::connectionStatus("NetConnection.Connect.Success"), 0, kAnswerWait)) {
    state.SkipWithError("no connection to nginx");
    return;
  }
  const Json::Value call = Parse(R"({"type": "NCFunc", "method": "call", "method-name": "createStream",
                                     "params": [], "responderId": "bench"})");
  std::vector<double> micros;
  micros.reserve(kCallRounds);
  for (auto _ : state) {
    const std::size_t from = page.events().size();
    const auto start = Clock::now();
    Json::Value command = call;
    handler->handleCommand(std::move(command));
    if (!page.waitForEvent(CRecordingMeetingConn::connectionEvent("onResponder"), from, kAnswerWait)) {
      state.SkipWithError("no answer");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    page.clear();
  }
  Percentiles(state, micros, "page");
}
BENCHMARK(BM_PageCallRoundTrip)->Iterations(kCallRounds)->UseRealTime();

class Waiter : public INetConnectionSink, public IResultObserver {
 public:
  using INetConnectionSink::onCommand;
  using INetConnectionSink::onStatus;
  void onStatus(const INetConnection*, StatusInfo info) override {
    if (info.code == "NetConnection.Connect.Success") Signal();
  }
  void onCommand(const INetConnection*, std::string_view, std::shared_ptr<IByteBuffer>&&,
                 std::shared_ptr<IResultObserver>) override {}
  void OnResult(ECommandResponse, std::shared_ptr<IByteBuffer>&&) override { Signal(); }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done = m_changed.wait_for(lock, kAnswerWait, [&] { return m_done; });
    m_done = false;
    return done;
  }

 private:
  void Signal() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
};

void BM_LibraryCallRoundTrip(benchmark::State& state) {
  auto waiter = std::make_shared<Waiter>();
  auto connection = createNetConnection(waiter.get(), kAmfEncodingType_Amf0);
  if (!connection || !connection->connect(gNginx->Url(), nullptr) || !waiter->Wait()) {
    state.SkipWithError("no connection to nginx");
    return;
  }
  std::vector<double> micros;
  micros.reserve(kCallRounds);
  for (auto _ : state) {
    const auto start = Clock::now();
    connection->call("createStream", nullptr, waiter);
    if (!waiter->Wait()) {
      state.SkipWithError("no answer");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Percentiles(state, micros, "library");
  connection->close(true);
}
BENCHMARK(BM_LibraryCallRoundTrip)->Iterations(kCallRounds)->UseRealTime();

// A page-like nested value (participants with their details) of at least `bytes` of JSON text.
std::string NestedValueText(std::size_t bytes) {
  Json::Value room(Json::objectValue);
  room["name"] = "weekly";
  room["participants"] = Json::Value(Json::arrayValue);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  for (int index = 0;; ++index) {
    Json::Value person(Json::objectValue);
    person["id"] = index;
    person["name"] = "participant " + std::to_string(index);
    person["muted"] = index % 2 == 0;
    person["volume"] = 0.25 * (index % 5);
    person["roles"] = Json::Value(Json::arrayValue);
    person["roles"].append("attendee");
    person["roles"].append(index % 7 == 0 ? "presenter" : "viewer");
    person["stream"]["audio"]["codec"] = "nellymoser";
    person["stream"]["video"]["size"].append(640);
    person["stream"]["video"]["size"].append(480);
    room["participants"].append(person);
    const std::string text = Json::writeString(writer, room);
    if (text.size() >= bytes) return "[" + text + "]";
  }
}

std::string SizeName(std::size_t bytes) { return bytes >= 1024 * 10 ? "100KB" : "1KB"; }

void BM_JsonToAmf(benchmark::State& state) {
  const std::string text = NestedValueText(static_cast<std::size_t>(state.range(0)));
  const Json::Value value = Parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(CAmfJsonUtils::serializeNCCallParamsToByteBuffer(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  gFigures["toAmf." + SizeName(text.size())] = static_cast<double>(text.size());
}

void BM_AmfToJson(benchmark::State& state) {
  const std::string text = NestedValueText(static_cast<std::size_t>(state.range(0)));
  const auto buffer = CAmfJsonUtils::serializeNCCallParamsToByteBuffer(Parse(text));
  for (auto _ : state) benchmark::DoNotOptimize(CAmfJsonUtils::JSONFromIBuffer(buffer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonCppParseWrite(benchmark::State& state) {
  const std::string text = NestedValueText(static_cast<std::size_t>(state.range(0)));
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  for (auto _ : state) benchmark::DoNotOptimize(Json::writeString(writer, Parse(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_JsonToAmf)->Arg(1024)->Arg(100 * 1024);
BENCHMARK(BM_AmfToJson)->Arg(1024)->Arg(100 * 1024);
BENCHMARK(BM_JsonCppParseWrite)->Arg(1024)->Arg(100 * 1024);

}  // namespace

int main(int argc, char** argv) {
  Nginx nginx;
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx with the RTMP module did not start; the round trips are skipped\n");
  }
  gNginx = &nginx;
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
  if (gFigures.count("page.p50") != 0 && gFigures.count("library.p50") != 0) {
    std::printf("call round trip p50: page %.1f us, library alone %.1f us, ratio %.2f\n", gFigures["page.p50"],
                gFigures["library.p50"], gFigures["page.p50"] / gFigures["library.p50"]);
    std::printf("call round trip p99: page %.1f us, library alone %.1f us, ratio %.2f\n", gFigures["page.p99"],
                gFigures["library.p99"], gFigures["page.p99"] / gFigures["library.p99"]);
  }
  for (const char* size : {"1024", "102400"}) {
    const std::string suffix = std::string("/") + size;
    const double toAmf = reporter.medianRealSeconds("BM_JsonToAmf" + suffix);
    const double toJson = reporter.medianRealSeconds("BM_AmfToJson" + suffix);
    const double jsonCpp = reporter.medianRealSeconds("BM_JsonCppParseWrite" + suffix);
    if (jsonCpp > 0 && toAmf > 0 && toJson > 0) {
      std::printf("value of %s bytes: JSON->AMF->JSON %.1f us, JsonCpp parse+write %.1f us, ratio %.2f\n", size,
                  (toAmf + toJson) * 1e6, jsonCpp * 1e6, (toAmf + toJson) / jsonCpp);
    }
  }
  benchmark::Shutdown();
  return 0;
}
