#include "extensions/OfflineRecorderJsExtHandler.h"

#include "app_base/JsonUtils.h"
#include "app_base/Logger.h"
#include "app_services/CefHelper.h"
#include "extensions/BrowserMessage.h"

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

#include <fmt/format.h>

#include <array>

namespace {
struct TResolution {
  uint32_t selected;
  uint32_t width;
  uint32_t height;
};
constexpr std::array<TResolution, 4> kResolutions{{{480, 640, 480}, {600, 800, 600}, {720, 1280, 720}, {1080, 1920, 1080}}};
constexpr uint32_t kDefaultWidth = 1280;
constexpr uint32_t kDefaultHeight = 720;
constexpr uint32_t kDefaultFps = 10;
constexpr uint32_t kDefaultBandwidthKbps = 800;
constexpr uint32_t kBitsPerKilobit = 1000;
constexpr uint32_t kBitsPerPixel = 32;
constexpr uint32_t kAudioChannels = 1;
constexpr uint32_t kAudioSampleRate = 48000;
constexpr char kSetProgressEventHandler[] = "setProgressEventHandler";

uint32_t unsignedMember(const Json::Value& settings, const char* key) {
  const Json::Value& value = settings[key];
  return value.isUInt() ? value.asUInt() : 0;
}

void logWrongCall(const char* function) {
  CLogger::logString(kLogError, fmt::format("{} called with wrong arguments", function));
}
}  // namespace

RecorderParameter COfflineRecorderJsExtHandler::parametersFrom(const Json::Value* settings) {
  RecorderParameter parameters;
  parameters.bitsPerPixel = kBitsPerPixel;
  parameters.audioChannels = kAudioChannels;
  parameters.audioSampleRate = kAudioSampleRate;
  parameters.width = kDefaultWidth;
  parameters.height = kDefaultHeight;
  if (!settings) {
    parameters.frameRate = kDefaultFps;
    parameters.bandwidth = kDefaultBandwidthKbps * kBitsPerKilobit;
    return parameters;
  }
  const uint32_t selected = unsignedMember(*settings, "selectedResolution");
  for (const auto& resolution : kResolutions) {
    if (resolution.selected == selected) {
      parameters.width = resolution.width;
      parameters.height = resolution.height;
    }
  }
  parameters.frameRate = unsignedMember(*settings, "selectedFPS");
  parameters.bandwidth = unsignedMember(*settings, "selectedBandwidth") * kBitsPerKilobit;
  return parameters;
}

COfflineRecorderJsExtHandler::COfflineRecorderJsExtHandler() {
  addFunction("start", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto settings = args.json(0);
    if (!settings && args.size() != 0 && args.at(0) && !args.at(0)->IsUndefined() && !args.at(0)->IsNull()) {
      return logWrongCall("start");
    }
    const Json::Value* object = settings && settings->isObject() ? &*settings : nullptr;
    const std::string path = object && (*object)["finalPath"].isString() ? (*object)["finalPath"].asString() : "";
    const bool silently = object && (*object)["isRecordSilently"].isBool() && (*object)["isRecordSilently"].asBool();
    if (CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext()) {
      if (CefRefPtr<CefBrowser> browser = context->GetBrowser()) recordingBrowser_ = browser->GetIdentifier();
    }
    retval = CefV8Value::CreateBool(start(parametersFrom(object), path, silently));
  });
  addFunction("stop", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(stop(args.boolean(0).value_or(false)));
  });
  addFunction("closeRecApp", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    CBrowserMessage(TBrowserMessage::closeRecordingApp).boolean(true).send();
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("pause", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto paused = args.boolean(0);
    if (!paused) return logWrongCall("pause");
    retval = CefV8Value::CreateBool(pause(*paused));
  });
  addFunction("getDefaultFilepath", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(getDefaultFilepath());
  });
  addFunction("selectFinalPath", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(selectFinalPath(args.wideString(0).value_or(L"")));
  });
  // No progress events exist; the page's handler is not kept.
  addFunction(kSetProgressEventHandler, [](const JsArguments&, CefRefPtr<CefV8Value>&) {});
  addFunction("setCompletedEventHandler", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    if (args.size() == 0) {
      logWrongCall("setCompletedEventHandler");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    // Another kind of value leaves the callback there was.
    if (auto function = args.function(0)) completedHandler_.registerCurrent(function);
    retval = CefV8Value::CreateBool(true);
  });
}

bool COfflineRecorderJsExtHandler::executeResult(const CefString& name, bool hasResult) const {
  return hasResult || name == kSetProgressEventHandler;
}

void COfflineRecorderJsExtHandler::dispatchCompletedEvent(const std::string& size, const std::string& filename,
                                                          uint32_t fps) {
  Json::Value event(Json::objectValue);
  event["filename"] = filename;
  event["size"] = size;
  event["fps"] = fps;
  const std::string text = CJsonUtils::serializeJsonA(event);
  completedHandler_.post("dispatchCompletedEvent", text, [event] { return CefV8ValueList{CefHelper::JSON2Cef(event)}; });
}
