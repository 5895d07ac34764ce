#include "extensions/JsExtHandler.h"

#include "app_base/Logger.h"
#include "app_services/QuenthHelper.h"

#include "include/cef_browser.h"
#include "include/cef_frame.h"

#include <exception>

bool CJsExtHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> /*object*/, const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval, CefString& /*exception*/) {
  CQuenthHelper::sendPidToBrowser();
  for (const auto& entry : functions_) {
    if (entry.name == name) {
      JsArguments args(arguments);
      try {
        entry.function(args, retval);
      } catch (const std::exception& e) {
        // The page sees a failed call, never an exception.
        CLogger::logString(kLogError, name.ToString() + " failed: " + e.what());
        retval = nullptr;
        return false;
      }
      return executeResult(name, retval != nullptr);
    }
  }
  return false;
}

void CJsExtHandler::addFunction(const char* name, Function function) {
  functions_.push_back({CefString(name), std::move(function)});
}

std::vector<std::string> CJsExtHandler::functionNames() const {
  std::vector<std::string> names;
  names.reserve(functions_.size());
  for (const auto& entry : functions_) names.push_back(entry.name.ToString());
  return names;
}

bool CJsExtHandler::sendToBrowser(CefRefPtr<CefProcessMessage> message, bool focusedFrameFallback) {
  if (!message) return false;
  auto context = CefV8Context::GetCurrentContext();
  if (!context) return false;
  auto browser = context->GetBrowser();
  if (!browser) return false;
  auto frame = browser->GetMainFrame();
  if (!frame && focusedFrameFallback) frame = browser->GetFocusedFrame();
  if (!frame) return false;
  frame->SendProcessMessage(PID_BROWSER, message);
  return true;
}
