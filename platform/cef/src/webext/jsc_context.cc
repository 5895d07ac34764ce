#include "src/webext/jsc_context.h"

#include <algorithm>
#include <thread>

#include "src/engine_state.h"
#include "src/webext/jsc_value.h"

namespace cef_internal {

namespace {

std::thread::id g_script_thread;
// Live contexts (the script thread's): one per document, few at a time.
std::vector<JscContext*> g_contexts;
thread_local std::vector<CefRefPtr<JscContext>> t_entered;

}  // namespace

bool OnScriptThread() { return std::this_thread::get_id() == g_script_thread; }
void MarkScriptThread() { g_script_thread = std::this_thread::get_id(); }

JSStringRef MakeJsString(const CefString& text) {
  const std::u16string units = text.ToString16();
  return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

CefString FromJsString(JSStringRef text) {
  const JSChar* units = JSStringGetCharactersPtr(text);
  return CefString(std::u16string(reinterpret_cast<const char16_t*>(units), JSStringGetLength(text)));
}

std::string ExceptionText(JSContextRef context, JSValueRef exception) {
  if (!exception) return std::string();
  JSStringRef text = JSValueToStringCopy(context, exception, nullptr);
  if (!text) return "an exception that has no text";
  std::string out = FromJsString(text).ToString();
  JSStringRelease(text);
  return out;
}

JscContext::JscContext(JSGlobalContextRef context, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       std::shared_ptr<TaskQueue> queue)
    : context_(JSGlobalContextRetain(context)),
      browser_(std::move(browser)),
      frame_(std::move(frame)),
      queue_(std::move(queue)) {
  g_contexts.push_back(this);
}

JscContext::~JscContext() {
  std::erase(g_contexts, this);
  JSGlobalContextRelease(context_);
}

void JscContext::Invalidate() {
  valid_ = false;
  std::erase(g_contexts, this);
}

CefRefPtr<CefTaskRunner> JscContext::GetTaskRunner() { return MakeTaskRunner(queue_); }

bool JscContext::IsValid() { return valid_ && OnScriptThread(); }

CefRefPtr<CefV8Value> JscContext::GetGlobal() {
  if (!IsValid()) return nullptr;
  return JscValue::Wrap(this, JSContextGetGlobalObject(context_));
}

bool JscContext::Enter() {
  if (!IsValid()) return false;
  t_entered.push_back(this);
  return true;
}

bool JscContext::Exit() {
  if (t_entered.empty() || t_entered.back().get() != this) return false;
  t_entered.pop_back();
  return true;
}

bool JscContext::IsSame(CefRefPtr<CefV8Context> that) { return that && dynamic_cast<JscContext*>(that.get()) == this; }

bool JscContext::Evaluate(const std::u16string& code, const std::string& url, int line, std::string& error) {
  if (!IsValid()) return false;
  JSStringRef script = MakeJsString(CefString(code));
  JSStringRef source = url.empty() ? nullptr : MakeJsString(CefString(url));
  JSValueRef exception = nullptr;
  JSEvaluateScript(context_, script, nullptr, source, line, &exception);
  JSStringRelease(script);
  if (source) JSStringRelease(source);
  error = ExceptionText(context_, exception);
  return !exception;
}

CefRefPtr<JscContext> JscContext::Find(JSContextRef context) {
  if (!context) return nullptr;
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  for (JscContext* c : g_contexts) {
    if (c->context_ == global) return c;
  }
  return nullptr;
}

CefRefPtr<JscContext> JscContext::Current() { return t_entered.empty() ? nullptr : t_entered.back(); }

}  // namespace cef_internal

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return cef_internal::JscContext::Current().get(); }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return cef_internal::JscContext::Current().get(); }
bool CefV8Context::InContext() { return cef_internal::JscContext::Current() != nullptr; }
