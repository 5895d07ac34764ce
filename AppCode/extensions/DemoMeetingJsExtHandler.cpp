#include "extensions/DemoMeetingJsExtHandler.h"

#include "app_base/Logger.h"
#include "extensions/BrowserMessage.h"

#include "include/cef_process_message.h"

#include <fmt/format.h>

CDemoMeetingJsExtHandler::CDemoMeetingJsExtHandler(CefRefPtr<CMeetingConnJsExtHandler> connection)
    : connection_(std::move(connection)) {
  addFunction("mediaCounts", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    const auto counts = connection_ ? connection_->mediaCounts() : CMeetingConnJsExtHandler::TMediaCounts();
    retval = CefV8Value::CreateObject(nullptr, nullptr);
    auto put = [&retval](const char* key, uint64_t value) {
      retval->SetValue(key, CefV8Value::CreateDouble(static_cast<double>(value)), V8_PROPERTY_ATTRIBUTE_READONLY);
    };
    put("videoSent", counts.videoSent);
    put("audioSent", counts.audioSent);
    put("framesReceived", counts.framesDelivered);
    put("audioReceived", counts.audioReceived);
  });
  addFunction("report", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto text = args.string(0);
    if (!text || text->size() > kMaxReportBytes) {
      CLogger::logString(kLogError, fmt::format("{} called with missing or wrong arguments", "report"));
      retval = CefV8Value::CreateBool(false);
      return;
    }
    retval = CefV8Value::CreateBool(CBrowserMessage(TBrowserMessage::demoMeetingReport).string(*text).send());
  });
}
