// Both engines of the layer in one run: the WebKit engine ("Ours") beside the engine of our own on
// Duktape ("Peer"), the same renderer code (engine_bench_renderer.cc) and the same page on each.
// Cases: one extension call from page script, a process message round trip, a 1 MB buffer handed
// to a page callback (times per call), frames offered to a canvas at 30 fps (frames taken and
// drawn per second, CPU of all processes), memory (PSS) a first and a further browser add.
// GTK starts once per process, so the engines run one after the other: first the Duktape one,
// then WebKit; a run can not interleave them.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "engine_bench_probes.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_task.h"
#include "src/private_display.h"
#include "src/webkit/webkit_engine.h"
#include "tests/ui_wait.h"

namespace {

using cef_internal::RunUntil;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerMessage = 2000;
constexpr int kBuffersPerMessage = 20;
constexpr int kOfferedFps = 30;
constexpr int kOfferedFrames = 90;  // three seconds

// One page for both engines. The engine of our own has no DOM: there the canvas is not found and
// the frames are taken but not drawn.
constexpr char kPage[] = R"(<!DOCTYPE html><html><head><title>bench</title></head><body>
<canvas id="video" width="640" height="480"></canvas><script>
function calls(n) { var x = 0; for (var i = 0; i < n; ++i) x = echo(x); return x; }
var seen = 0;
function onBuffer(buffer) { seen += new Uint8Array(buffer)[buffer.byteLength - 1]; }
var canvas = null, drawing = null, taken = 0, drawn = 0;
try { canvas = document.getElementById('video'); drawing = canvas.getContext('2d'); } catch (e) { drawing = null; }
function resetFrames() { taken = 0; drawn = 0; }
function onVideo(buffer, width, height) {
  ++taken;
  if (!drawing) return;
  drawing.putImageData(new ImageData(new Uint8ClampedArray(buffer), width, height), 0, 0);
  ++drawn;
}
function frameCounts() { return [taken, drawn]; }
</script></body></html>)";

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    browsers.push_back(browser);
    CefQuitMessageLoop();
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    ++closed;
    CefQuitMessageLoop();
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override {
    ++loads;
    CefQuitMessageLoop();
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t, const CefString& text,
                   const CefString& url) override {
    std::fprintf(stderr, "load of %s failed: %s\n", url.ToString().c_str(), text.ToString().c_str());
    failed = true;
    CefQuitMessageLoop();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    arrived = Clock::now();
    replies[message->GetName().ToString()] = message->GetArgumentList()->Copy();
    CefQuitMessageLoop();
    return true;
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;
  int loads = 0;
  int closed = 0;
  bool failed = false;
  Clock::time_point arrived;
  std::map<std::string, CefRefPtr<CefListValue>> replies;
  IMPLEMENT_REFCOUNTING(Client);
};

class App : public CefApp {
  IMPLEMENT_REFCOUNTING(App);
};

std::string g_page_url;

// Opens one more browser of `client` on the page; false when it did not load.
bool OpenBrowser(CefRefPtr<Client> client) {
  const int loads = client->loads;
  const std::size_t browsers = client->browsers.size();
  if (!CefBrowserHost::CreateBrowser(CefWindowInfo(), client, g_page_url, CefBrowserSettings(), nullptr, nullptr)) {
    return false;
  }
  return RunUntil([&] { return client->failed || (client->browsers.size() > browsers && client->loads > loads); }) &&
         !client->failed;
}

void CloseBrowsers(CefRefPtr<Client> client) {
  for (auto& browser : client->browsers) browser->GetHost()->CloseBrowser(true);
  const int expected = static_cast<int>(client->browsers.size());
  RunUntil([&] { return client->closed >= expected; });
  client->browsers.clear();
}

// The browser the timed cases share, opened by the first of them (after the memory case, which
// wants to see the first browser of the engine).
CefRefPtr<Client> g_shared;

CefRefPtr<Client> SharedPage(benchmark::State& state) {
  if (!g_shared) {
    g_shared = new Client();
    if (!OpenBrowser(g_shared)) {
      state.SkipWithError("the page did not load");
      g_shared = nullptr;
    }
  }
  return g_shared;
}

// Sends a message to the shared page's renderer and waits for the reply of that name.
CefRefPtr<CefListValue> Ask(CefRefPtr<Client> client, const std::string& name, const std::vector<int>& arguments,
                            const std::string& reply_name) {
  client->replies.erase(reply_name);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  for (std::size_t i = 0; i < arguments.size(); ++i) message->GetArgumentList()->SetInt(i, arguments[i]);
  client->browsers.front()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  if (!RunUntil([&] { return client->replies.count(reply_name) != 0; })) return nullptr;
  return client->replies[reply_name];
}

// A case whose loop runs in the renderer: `count` rounds per message, the time per round as the
// renderer measured it.
void RenderersLoop(benchmark::State& state, const char* name, int count) {
  CefRefPtr<Client> client = SharedPage(state);
  if (!client) return;
  for (auto _ : state) {
    CefRefPtr<CefListValue> reply = Ask(client, name, {count}, name);
    if (!reply || !reply->GetBool(1)) {
      state.SkipWithError((std::string("the renderer's ") + name + " did not come back").c_str());
      break;
    }
    state.SetIterationTime(reply->GetDouble(0) / count);
  }
}

void MessageRoundTrip(benchmark::State& state) {
  CefRefPtr<Client> client = SharedPage(state);
  if (!client) return;
  for (auto _ : state) {
    const auto sent = Clock::now();
    if (!Ask(client, "ping", {1, 2, 3}, "pong")) {
      state.SkipWithError("no pong");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(client->arrived - sent).count());
  }
}

void FramesAt30Fps(benchmark::State& state) {
  CefRefPtr<Client> client = SharedPage(state);
  if (!client) return;
  double taken = 0, drawn = 0, seconds = 0, cpu_seconds = 0;
  for (auto _ : state) {
    const enginebench::CpuTimes before = enginebench::ReadCpuTimes();
    CefRefPtr<CefListValue> reply = Ask(client, "frames", {kOfferedFrames, kOfferedFps}, "frames");
    const enginebench::CpuTimes after = enginebench::ReadCpuTimes();
    if (!reply) {
      state.SkipWithError("the frames did not end");
      break;
    }
    taken += reply->GetInt(1);
    drawn += reply->GetInt(2);
    seconds += reply->GetDouble(3);
    cpu_seconds += after.process_seconds - before.process_seconds;
    state.SetIterationTime(reply->GetDouble(3));
  }
  if (seconds <= 0) return;
  state.counters["taken_per_s"] = taken / seconds;
  state.counters["drawn_per_s"] = drawn / seconds;
  // Of one core: every process of the engine together (this one, its renderers, the X server).
  state.counters["cpu_percent"] = 100 * cpu_seconds / seconds;
}

void MemoryPerBrowser(benchmark::State& state) {
  for (auto _ : state) {
    CefRefPtr<Client> client = new Client();
    const double before = enginebench::TotalPssKiB();
    const bool first = OpenBrowser(client);
    const double one = enginebench::TotalPssKiB();
    const bool second = first && OpenBrowser(client);
    const double two = enginebench::TotalPssKiB();
    CloseBrowsers(client);
    if (!second) {
      state.SkipWithError("a browser did not load");
      break;
    }
    state.counters["first_mb"] = (one - before) / 1024;
    state.counters["further_mb"] = (two - one) / 1024;
    state.counters["all_with_one_mb"] = one / 1024;
  }
}

// The timed cases are "Ours..." and "Peer..." for the table of times; the two that report
// counters are named by their engine.
void Register(const std::string& side, const std::string& engine) {
  benchmark::RegisterBenchmark((engine + "MemoryPerBrowser").c_str(), MemoryPerBrowser)->Iterations(1)->Repetitions(1);
  benchmark::RegisterBenchmark((side + "ExtensionCall").c_str(), RenderersLoop, "calls", kCallsPerMessage)
      ->UseManualTime()
      ->Iterations(20);
  benchmark::RegisterBenchmark((side + "MessageRoundTrip").c_str(), MessageRoundTrip)->UseManualTime();
  benchmark::RegisterBenchmark((side + "BufferToCallback").c_str(), RenderersLoop, "buffers", kBuffersPerMessage)
      ->UseManualTime()
      ->Iterations(10);
  benchmark::RegisterBenchmark((engine + "FramesAt30Fps").c_str(), FramesAt30Fps)->UseManualTime()->Iterations(1);
}

// One engine's cases: initialise it, run them into the reporter, shut it down.
bool RunEngine(bool webkit, benchreport::CRatioReporter& reporter) {
  cef_internal::UseWebKitEngine(webkit);
  static char program[] = "cef_engine_bench";
  static char* argv[] = {program, nullptr};
  CefSettings settings;
  settings.browser_subprocess_path = webkit ? CEF_BENCH_WEBEXT : CEF_BENCH_RENDERER;
  if (!CefInitialize(CefMainArgs(1, argv), settings, new App(), nullptr)) {
    std::fprintf(stderr, "the %s engine did not start\n", webkit ? "WebKit" : "Duktape");
    return false;
  }
  Register(webkit ? "Ours" : "Peer", webkit ? "WebKit" : "Duktape");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();
  if (g_shared) CloseBrowsers(g_shared);
  g_shared = nullptr;
  CefShutdown();
  cef_internal::UseWebKitEngine(false);
  return true;
}

void PrintCounter(const benchreport::CRatioReporter& reporter, const char* title, const std::string& run,
                  const std::string& counter) {
  const auto median = [&](const std::string& function) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(function);
    if (!runs) return 0.0;
    const auto it = runs->counters.find(counter);
    return it != runs->counters.end() ? benchreport::median(it->second) : 0.0;
  };
  const double ours = median("WebKit" + run);
  const double peer = median("Duktape" + run);
  if (peer > 0) {
    std::printf("%-32s %14.1f %14.1f %10.2f\n", title, ours, peer, ours / peer);
  } else {
    std::printf("%-32s %14.1f %14.1f %10s\n", title, ours, peer, "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A private X server unless there is a display, shared by both engines so that both count it.
  std::unique_ptr<cef_internal::PrivateDisplay> display;
  if (!std::getenv("DISPLAY")) {
    std::string error;
    display = cef_internal::PrivateDisplay::Start(error);
    if (!display) {
      std::fprintf(stderr, "no display: %s\n", error.c_str());
      return 1;
    }
    ::setenv("DISPLAY", display->name().c_str(), 1);
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("cef_engine_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "bench.html") << kPage;
  g_page_url = "file://" + (folder / "bench.html").string();

  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  benchreport::CRatioReporter reporter;
  const bool ran = RunEngine(false, reporter) && RunEngine(true, reporter);
  std::filesystem::remove_all(folder);
  if (!ran) return 1;
  benchreport::printOursBesidePeer(reporter, "us per call", 1e6, "Duktape");
  std::printf("\n%-32s %14s %14s %10s\n", "case", "WebKit", "Duktape", "ratio");
  PrintCounter(reporter, "frames taken per s (30 offered)", "FramesAt30Fps", "taken_per_s");
  PrintCounter(reporter, "frames drawn per s", "FramesAt30Fps", "drawn_per_s");
  PrintCounter(reporter, "CPU % of a core at 30 fps", "FramesAt30Fps", "cpu_percent");
  PrintCounter(reporter, "PSS MB, first browser", "MemoryPerBrowser", "first_mb");
  PrintCounter(reporter, "PSS MB, further browser", "MemoryPerBrowser", "further_mb");
  PrintCounter(reporter, "PSS MB, all processes, 1 browser", "MemoryPerBrowser", "all_with_one_mb");
  return 0;
}
