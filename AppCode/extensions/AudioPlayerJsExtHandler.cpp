#include "extensions/AudioPlayerJsExtHandler.h"

#include "app_base/Logger.h"
#include "media/AudioServices.h"

#include <fmt/format.h>

#include <limits>

CAudioPlayerJsExtHandler* CAudioPlayerJsExtHandler::createAudioPlayerJsExtHandler(CQuenthApp* app) {
  return new MacAudioPlayerJsExtHandler(app);
}

CAudioPlayerJsExtHandler::CAudioPlayerJsExtHandler(CQuenthApp* app) : app_(app) {
  addFunction("getDevicesCount", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateUInt(getDevicesCount());
  });
  addFunction("getDevicesNames", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    const auto names = getDevicesNames();
    retval = CefV8Value::CreateArray(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(names[i]));
  });
  addFunction("getDefaultDeviceName", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(getDefaultDeviceDescr().first);
  });
  addFunction("setDefaultAudioPlayer", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    retval = setDefaultAudioPlayer(args);
  });
  addFunction("getDelayedAudioPacketCounts", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = delayedAudioPacketCounts();
  });
  refreshDevices();
}

void CAudioPlayerJsExtHandler::refreshDevices() {
  if (auto speakers = ISpeakerManager::getSpeakerManager()) speakers->refreshDevices();
}

unsigned CAudioPlayerJsExtHandler::getDevicesCount() {
  auto speakers = ISpeakerManager::getSpeakerManager();
  return speakers ? speakers->getSpeakerCount() : 0;
}

std::vector<std::wstring> CAudioPlayerJsExtHandler::getDevicesNames() {
  std::vector<std::wstring> names;
  auto speakers = ISpeakerManager::getSpeakerManager();
  if (!speakers) return names;
  // The count is read again after every name: a list that shrinks meanwhile ends early.
  for (unsigned index = 0; index < speakers->getSpeakerCount(); ++index) names.push_back(speakers->getSpeakerName(index));
  return names;
}

std::pair<std::wstring, int> CAudioPlayerJsExtHandler::getDefaultDeviceDescr() {
  auto speakers = ISpeakerManager::getSpeakerManager();
  if (!speakers) return {};
  return {speakers->getDefaultDeviceName(), static_cast<int>(speakers->getDefaultDeviceIdx())};
}

CefRefPtr<CefV8Value> CAudioPlayerJsExtHandler::setDefaultAudioPlayer(const JsArguments& args) {
  auto name = args.wideString(0);
  auto index = args.uint32(0);
  if (!name && !index) {
    CLogger::logString(kLogError, fmt::format("{} called with wrong arguments", "setDefaultAudioPlayer"));
    return CefV8Value::CreateBool(false);
  }
  auto speakers = ISpeakerManager::getSpeakerManager();
  const bool accepted = speakers && (name ? speakers->setDefaultAudioDevice(*name) : speakers->setDefaultAudioDevice(*index));
  if (accepted && speakerChanged_) speakerChanged_();
  return CefV8Value::CreateBool(accepted);
}

CefRefPtr<CefV8Value> CAudioPlayerJsExtHandler::delayedAudioPacketCounts() {
  auto speakers = ISpeakerManager::getSpeakerManager();
  const auto counts = speakers ? speakers->getDelayedSoundPacketCounts() : std::map<std::string, unsigned>();
  const size_t shown = std::min<size_t>(counts.size(), std::numeric_limits<int>::max());
  CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(shown));
  int position = 0;
  for (const auto& [streamId, delayed] : counts) {
    if (static_cast<size_t>(position) == shown) break;
    CefRefPtr<CefV8Value> entry = CefV8Value::CreateObject(nullptr, nullptr);
    entry->SetValue("streamId", CefV8Value::CreateString(streamId), V8_PROPERTY_ATTRIBUTE_READONLY);
    entry->SetValue("delayCount", CefV8Value::CreateUInt(delayed), V8_PROPERTY_ATTRIBUTE_READONLY);
    list->SetValue(position++, entry);
  }
  return list;
}
