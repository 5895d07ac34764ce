// The web process half of the WebKit engine tests: an extension "probe" whose native functions
// the test pages call, and answers to the messages the tests send.
#include <cmath>
#include <string>

#include "include/cef_app.h"
#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_web_extension.h"

namespace {

constexpr char kProbeCode[] = R"(
native function add(a, b);
native function echo(value);
native function buffer(size);
native function fail(text);
native function tell(name, value);
native function describe(value);
)";

CefString Describe(CefRefPtr<CefV8Value> v) {
  if (!v) return "none";
  if (v->IsUndefined()) return "undefined";
  if (v->IsNull()) return "null";
  if (v->IsBool()) return v->GetBoolValue() ? "bool true" : "bool false";
  if (v->IsInt()) return "int " + std::to_string(v->GetIntValue());
  if (v->IsUInt()) return "uint " + std::to_string(v->GetUIntValue());
  if (v->IsDouble()) return "double int32 " + std::to_string(v->GetIntValue());
  if (v->IsString()) return "string " + v->GetStringValue().ToString();
  if (v->IsArrayBuffer()) return "arraybuffer " + std::to_string(v->GetArrayBufferByteLength());
  if (v->IsArray()) {
    std::string out = "array";
    for (int i = 0; i < v->GetArrayLength(); ++i) out += " " + Describe(v->GetValue(i)).ToString();
    return out;
  }
  if (v->IsFunction()) return "function " + v->GetFunctionName().ToString();
  if (v->IsDate()) return "date " + std::to_string(v->GetDateValue().val);
  std::vector<CefString> keys;
  v->GetKeys(keys);
  std::string out = "object";
  for (const CefString& key : keys) out += " " + key.ToString() + "=" + Describe(v->GetValue(key)).ToString();
  return out;
}

class Probe : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    const std::string n = name.ToString();
    if (n == "add") {
      if (args.size() != 2 || !args[0]->IsDouble() || !args[1]->IsDouble()) {
        exception = "add takes two numbers";
        return true;
      }
      retval = CefV8Value::CreateDouble(args[0]->GetDoubleValue() + args[1]->GetDoubleValue());
    } else if (n == "echo") {
      retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
    } else if (n == "buffer") {
      const int size = args.empty() ? 0 : args[0]->GetIntValue();
      std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i & 0xff);
      retval = CefV8Value::CreateArrayBufferWithCopy(bytes.data(), bytes.size());
    } else if (n == "fail") {
      exception = args.empty() ? CefString("failed") : args[0]->GetStringValue();
    } else if (n == "tell") {
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(args.at(0)->GetStringValue());
      message->GetArgumentList()->SetString(0, args.size() > 1 ? Describe(args[1]) : CefString("none"));
      message->GetArgumentList()->SetBool(1, CefCurrentlyOn(TID_RENDERER));
      CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, message);
    } else if (n == "describe") {
      retval = CefV8Value::CreateString(Describe(args.empty() ? nullptr : args[0]));
    } else {
      return false;
    }
    return true;
  }
  IMPLEMENT_REFCOUNTING(Probe);
};

class App : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> line) override {
    type_ = type.ToString();
    marker_ = line->GetSwitchValue("probe-marker").ToString();
  }
  void OnWebKitInitialized() override { CefRegisterExtension("probe", kProbeCode, new Probe()); }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    if (name == "ping") {
      // The arguments go back as they came, with what the renderer knows of itself.
      CefRefPtr<CefProcessMessage> pong = CefProcessMessage::Create("pong");
      CefRefPtr<CefListValue> out = pong->GetArgumentList();
      CefRefPtr<CefListValue> in = message->GetArgumentList();
      out->SetList(0, in->Copy());
      out->SetString(1, type_ + " " + marker_ + " " + std::to_string(browser->GetIdentifier()));
      frame->SendProcessMessage(PID_BROWSER, pong);
      return true;
    }
    if (name == "call") {
      // Calls the page's function with a number and reports its answer or its exception.
      CefRefPtr<CefV8Context> context = frame->GetV8Context();
      CefRefPtr<CefProcessMessage> called = CefProcessMessage::Create("called");
      if (context && context->Enter()) {
        CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(message->GetArgumentList()->GetString(0));
        CefRefPtr<CefV8Value> result =
            function->ExecuteFunction(nullptr, {CefV8Value::CreateInt(message->GetArgumentList()->GetInt(1))});
        const std::string answer = result ? Describe(result).ToString()
                                          : "exception " + function->GetException()->GetMessage().ToString();
        called->GetArgumentList()->SetString(0, answer);
        context->Exit();
      } else {
        called->GetArgumentList()->SetString(0, "no context");
      }
      frame->SendProcessMessage(PID_BROWSER, called);
      return true;
    }
    return false;
  }

 private:
  std::string type_;
  std::string marker_;
  IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

CefRefPtr<CefApp> CefCreateWebExtensionApp() { return new App(); }
