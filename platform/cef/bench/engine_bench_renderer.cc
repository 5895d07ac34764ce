// The renderer half of the engine benchmark, the same code for both engines: as a renderer
// program of the engine of our own (its main below) and as a web process extension of the WebKit
// engine. It answers the browser process's messages: "ping" comes back as "pong"; "calls",
// "buffers" and "frames" run their loop here and report what it took, measured in this process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_task.h"
#include "echo_handler.h"
#include "include/cef_v8.h"
#include "src/task_queue.h"
#ifdef QUENTH_WEB_PROCESS
#include "include/wrapper/cef_web_extension.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBenchCode[] = "native function echo(value);";
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls the page's global function `name` in the frame's document with the arguments `make`
// gives; false when there is no document or the call threw. The arguments are made inside the
// entered context: WebKit makes no array buffer outside one.
bool CallPage(CefRefPtr<CefFrame> frame, const char* name, const std::function<CefV8ValueList()>& make,
              CefRefPtr<CefV8Value>* result = nullptr) {
  CefRefPtr<CefV8Context> context = frame->GetV8Context();
  if (!context || !context->Enter()) return false;
  CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
  CefRefPtr<CefV8Value> answer =
      function ? function->ExecuteFunction(nullptr, make ? make() : CefV8ValueList{}) : nullptr;
  if (result) *result = answer;
  context->Exit();
  return answer != nullptr;
}

// Offers `count` frames to the page's onVideo at a steady pace (by deadline, so a late frame does
// not push the later ones back), then reports how many the page took and drew.
struct FrameRun {
  CefRefPtr<CefFrame> frame;
  int count = 0;
  int offered = 0;
  std::chrono::microseconds interval{};
  Clock::time_point start;
  std::vector<unsigned char> pixels = std::vector<unsigned char>(kFrameWidth * kFrameHeight * 4);
};

void OfferFrame(std::shared_ptr<FrameRun> run) {
  // A moving grey level, so that every frame differs from the one before.
  const auto level = static_cast<unsigned char>(run->offered * 7);
  for (std::size_t i = 0; i < run->pixels.size(); i += 4) {
    run->pixels[i] = run->pixels[i + 1] = run->pixels[i + 2] = level;
    run->pixels[i + 3] = 255;
  }
  CallPage(run->frame, "onVideo", [&] {
    return CefV8ValueList{CefV8Value::CreateArrayBufferWithCopy(run->pixels.data(), run->pixels.size()),
                          CefV8Value::CreateInt(kFrameWidth), CefV8Value::CreateInt(kFrameHeight)};
  });
  ++run->offered;
  if (run->offered < run->count) {
    const auto due = run->start + run->interval * run->offered;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    CefPostDelayedTask(TID_RENDERER, cef_internal::MakeTask([run] { OfferFrame(run); }), wait > 0 ? wait : 0);
    return;
  }
  CefRefPtr<CefV8Value> counts;
  CallPage(run->frame, "frameCounts", nullptr, &counts);
  CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("frames");
  reply->GetArgumentList()->SetInt(0, run->offered);
  reply->GetArgumentList()->SetInt(1, counts && counts->IsArray() ? counts->GetValue(0)->GetIntValue() : -1);
  reply->GetArgumentList()->SetInt(2, counts && counts->IsArray() ? counts->GetValue(1)->GetIntValue() : -1);
  reply->GetArgumentList()->SetDouble(3, SecondsSince(run->start));
  run->frame->SendProcessMessage(PID_BROWSER, reply);
}

class BenchRenderer : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override { CefRegisterExtension("bench", kBenchCode, new cefbench::EchoHandler()); }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    CefRefPtr<CefListValue> in = message->GetArgumentList();
    if (name == "ping") {
      CefRefPtr<CefProcessMessage> pong = CefProcessMessage::Create("pong");
      pong->GetArgumentList()->SetList(0, in->Copy());
      frame->SendProcessMessage(PID_BROWSER, pong);
      return true;
    }
    if (name == "calls") {
      // The page's loop calls the native function n times.
      const int n = in->GetInt(0);
      CefRefPtr<CefV8Value> result;
      const auto start = Clock::now();
      const bool ok = CallPage(frame, "calls", [n] { return CefV8ValueList{CefV8Value::CreateInt(n)}; }, &result);
      Reply(frame, "calls", SecondsSince(start), ok && result->GetIntValue() == n);
      return true;
    }
    if (name == "buffers") {
      // n calls of the page's callback, each with a new 1 MB buffer copied from ours, as the
      // media handlers deliver frames.
      const int n = in->GetInt(0);
      std::vector<unsigned char> bytes(kBufferBytes, 1);
      bool ok = true;
      const auto start = Clock::now();
      for (int i = 0; i < n && ok; ++i) {
        ok = CallPage(frame, "onBuffer", [&] {
          return CefV8ValueList{CefV8Value::CreateArrayBufferWithCopy(bytes.data(), bytes.size())};
        });
      }
      Reply(frame, "buffers", SecondsSince(start), ok);
      return true;
    }
    if (name == "frames") {
      auto run = std::make_shared<FrameRun>();
      run->frame = frame;
      run->count = in->GetInt(0);
      run->interval = std::chrono::microseconds(1000000 / in->GetInt(1));
      run->start = Clock::now();
      CallPage(frame, "resetFrames", nullptr);
      OfferFrame(run);
      return true;
    }
    return false;
  }

 private:
  static void Reply(CefRefPtr<CefFrame> frame, const char* name, double seconds, bool ok) {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(name);
    reply->GetArgumentList()->SetDouble(0, seconds);
    reply->GetArgumentList()->SetBool(1, ok);
    frame->SendProcessMessage(PID_BROWSER, reply);
  }
  IMPLEMENT_REFCOUNTING(BenchRenderer);
};

}  // namespace

#ifdef QUENTH_WEB_PROCESS
CefRefPtr<CefApp> CefCreateWebExtensionApp() { return new BenchRenderer(); }
#else
int main(int argc, char** argv) { return CefExecuteProcess(CefMainArgs(argc, argv), new BenchRenderer(), nullptr); }
#endif
