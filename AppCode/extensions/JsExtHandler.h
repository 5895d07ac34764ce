// Common base of the extension handlers: the single entry point Execute, which matches the native
// function's name against the handler's functions in their fixed order (exact, case-sensitive;
// the first equal name wins) and runs it with bounds-checked arguments.
#pragma once

#include "extensions/JsArguments.h"

#include "include/cef_process_message.h"
#include "include/cef_v8.h"

#include <functional>
#include <string>
#include <vector>

class CJsExtHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // Renderer thread: sends the message to the browser process through the main frame of the
  // current context's browser (or its focused frame when asked and there is no main frame).
  // False when there is nothing to send it through.
  static bool sendToBrowser(CefRefPtr<CefProcessMessage> message, bool focusedFrameFallback = false);
  // The names Execute dispatches, in the order it compares them.
  std::vector<std::string> functionNames() const;

 protected:
  using Function = std::function<void(const JsArguments& args, CefRefPtr<CefV8Value>& retval)>;
  // Functions are tried in the order they were added.
  void addFunction(const char* name, Function function);
  // What Execute answers for a recognised name; most handlers answer whether a result was set.
  virtual bool executeResult(const CefString& /*name*/, bool hasResult) const { return hasResult; }

 private:
  struct Entry {
    CefString name;
    Function function;
  };
  std::vector<Entry> functions_;
};
