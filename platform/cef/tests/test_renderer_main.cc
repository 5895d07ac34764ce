// A renderer program for the engine's process tests: the browser process starts it with
// --type=renderer; it answers the messages the tests send.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "include/cef_app.h"
#include "include/cef_v8.h"

namespace {

class Handler : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>& retval,
               CefString&) override {
    retval = CefV8Value::CreateBool(true);
    return true;
  }
  IMPLEMENT_REFCOUNTING(Handler);
};

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine>) override {
    type_ = type.ToString();
  }
  void OnWebKitInitialized() override {
    registered_ = CefRegisterExtension("probe", "native function probe();", new Handler());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    if (name == "crash") {
      ::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler: a plain crash
      ::raise(SIGSEGV);
    } else if (name == "exit") {
      ::_exit(3);
    } else if (name == "ping") {
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("pong");
      CefRefPtr<CefListValue> args = reply->GetArgumentList();
      args->SetList(0, message->GetArgumentList());
      args->SetString(1, type_);
      args->SetBool(2, registered_);
      args->SetString(3, CefCommandLine::GetGlobalCommandLine()->GetCommandLineString());
      args->SetString(4, frame->GetURL());
      CefRefPtr<CefV8Context> context = frame->GetV8Context();
      args->SetBool(5, context && context->IsValid() && context->GetTaskRunner()->BelongsToThread(TID_RENDERER));
      args->SetInt(6, browser->GetIdentifier());
      args->SetInt(7, static_cast<int>(::getppid()));
      frame->SendProcessMessage(PID_BROWSER, reply);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string type_;
  bool registered_ = false;
  IMPLEMENT_REFCOUNTING(RendererApp);
};

}  // namespace

int main(int argc, char** argv) {
  CefMainArgs args(argc, argv);
  CefRefPtr<CefApp> app = new RendererApp();
  const int rc = CefExecuteProcess(args, app, nullptr);
  return rc < 0 ? 2 : rc;
}
