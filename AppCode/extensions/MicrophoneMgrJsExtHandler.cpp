#include "extensions/MicrophoneMgrJsExtHandler.h"

#include "extensions/AudioCodecNames.h"

#include "app_base/Logger.h"
#include "app_base/StringUtils.h"

#include <fmt/format.h>

#include <vector>

namespace {
constexpr int kGatewaySampleRate = 48000;
constexpr int kGatewayChannels = 1;
constexpr int32_t kRate22050 = 1;
constexpr int32_t kRate48000 = 3;
constexpr int32_t kCaptureBits = 16;

struct TMicDescriptor {
  unsigned index = 0;
  std::wstring name;
};

// The microphone descriptor of the first argument: `micIdx` a whole number (-1 reads as the
// default microphone's index), `micName` a text or absent.
std::optional<TMicDescriptor> descriptorOf(const JsArguments& args) {
  auto object = args.json(0);
  if (!object || !object->isObject()) return std::nullopt;
  const Json::Value& index = (*object)["micIdx"];
  const Json::Value& name = (*object)["micName"];
  if (!index.isInt() || !(name.isNull() || name.isString())) return std::nullopt;
  return TMicDescriptor{static_cast<unsigned>(index.asInt()), CStringUtils::WideFromString(name.asString())};
}

bool absent(const JsArguments& args, size_t position) {
  auto value = args.at(position);
  return !value || value->IsUndefined() || value->IsNull();
}

// An optional boolean: false when absent, none when of another kind.
std::optional<bool> optionalBool(const JsArguments& args, size_t position) {
  if (absent(args, position)) return false;
  return args.boolean(position);
}

void logWrongCall(const char* function) {
  CLogger::logString(kLogError, fmt::format("{} called with wrong arguments", function));
}
}  // namespace

CMicrophoneMgrJsExtHandler* CMicrophoneMgrJsExtHandler::createMicrophoneMgrJsExtHandler(CQuenthApp* app) {
  return new MacMicrophoneMgrJsExtHandler(app);
}

CMicrophoneMgrJsExtHandler::CMicrophoneMgrJsExtHandler(CQuenthApp* app)
    : app_(app), micManager_(IMicrophoneManager::getMicrophoneManager()) {
  addPageFunctions();
  addControlFunctions();
}

CMicrophoneMgrJsExtHandler::~CMicrophoneMgrJsExtHandler() { stopEverything(); }

void CMicrophoneMgrJsExtHandler::stopEverything() {
  playback_.stop();
  std::vector<std::pair<unsigned, std::wstring>> open;
  {
    std::lock_guard lock(micLock_);
    for (const auto& [index, microphone] : microphones_) open.emplace_back(index, microphone ? microphone->name() : L"");
  }
  for (const auto& [index, name] : open) stopMicrophone(index, name, true);
}

void CMicrophoneMgrJsExtHandler::setRoutes(TMicrophoneRoutes routes) {
  std::lock_guard lock(routesLock_);
  routes_ = std::move(routes);
}

TMicrophoneRoutes CMicrophoneMgrJsExtHandler::routes() const {
  std::lock_guard lock(routesLock_);
  return routes_;
}

void CMicrophoneMgrJsExtHandler::addPageFunctions() {
  addFunction("refreshMicrophones", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(refreshMicrophones());
  });
  addFunction("getMicrophoneCount", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateUInt(getMicrophoneCount());
  });
  addFunction("hasDesktopMicrophone", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(hasDesktopMicrophone());
  });
  addFunction("getMicrophoneName", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = args.uint32(0);
    if (!index) return logWrongCall("getMicrophoneName");
    retval = CefV8Value::CreateString(getMicrophoneName(*index));
  });
  addFunction("getDefaultMicName", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(getDefaultMicrophoneName());
  });
  addFunction("createMicrophone", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto mic = descriptorOf(args);
    auto useGateway = optionalBool(args, 1);
    if (!mic || !useGateway) return logWrongCall("createMicrophone");
    retval = CefV8Value::CreateBool(createMicrophone(mic->index, mic->name, *useGateway));
  });
  addFunction("setActivityLevelCallback", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto mic = descriptorOf(args);
    if (!mic) return logWrongCall("setActivityLevelCallback");
    setActivityLevelCallback(mic->index, args.function(1));
    retval = CefV8Value::CreateBool(true);
  });
}

void CMicrophoneMgrJsExtHandler::addControlFunctions() {
  using Ret = CefRefPtr<CefV8Value>;
  // A function of one microphone: the descriptor first; `body` makes the result, or none for a
  // second argument it refuses.
  auto micFunction = [this](const char* name, auto body) {
    addFunction(name, [name, body](const JsArguments& args, Ret& retval) {
      auto mic = descriptorOf(args);
      if (mic) retval = body(*mic, args);
      if (!retval) logWrongCall(name);
    });
  };
  // A function of one microphone and the second argument, read by `read`.
  auto micValue = [micFunction](const char* name, auto read, auto body) {
    micFunction(name, [read, body](const TMicDescriptor& mic, const JsArguments& args) -> Ret {
      auto value = read(args);
      return value ? body(mic, *value) : nullptr;
    });
  };
  auto boolean = [](const JsArguments& args) { return args.boolean(1); };
  auto optionalBoolean = [](const JsArguments& args) { return optionalBool(args, 1); };
  auto integer = [](const JsArguments& args) { return args.int32(1); };
  auto unsignedInteger = [](const JsArguments& args) { return args.uint32(1); };
  auto text = [](const JsArguments& args) { return args.string(1); };

  micFunction("startMicrophone", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateBool(startMicrophone(mic.index, mic.name));
  });
  micValue("stopMicrophone", optionalBoolean, [this](const TMicDescriptor& mic, bool stopGateway) {
    return CefV8Value::CreateBool(stopMicrophone(mic.index, mic.name, stopGateway));
  });
  micValue("pauseMicrophone", boolean, [this](const TMicDescriptor& mic, bool pause) {
    return CefV8Value::CreateBool(pauseMicrophone(mic.index, mic.name, pause));
  });
  micValue("setMicrophoneVolume", integer, [this](const TMicDescriptor& mic, int32_t volume) {
    return CefV8Value::CreateBool(setMicrophoneVolume(mic.index, mic.name, volume));
  });
  micFunction("getMicrophoneVolume", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateInt(getMicrophoneVolume(mic.index, mic.name));
  });
  micValue("setSilenceLevel", unsignedInteger, [this](const TMicDescriptor& mic, uint32_t level) {
    return CefV8Value::CreateBool(setMicrophoneSilenceLevel(mic.index, mic.name, level));
  });
  micFunction("getSilenceLevel", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateUInt(getMicrophoneSilenceLevel(mic.index, mic.name));
  });
  micValue("setSilenceTimeout", unsignedInteger, [this](const TMicDescriptor& mic, uint32_t milliseconds) {
    return CefV8Value::CreateBool(setMicrophoneSilenceTimeout(mic.index, mic.name, milliseconds));
  });
  micFunction("getSilenceTimeout", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateUInt(getMicrophoneSilenceTimeout(mic.index, mic.name));
  });
  micValue("setMicrophoneCodec", text, [this](const TMicDescriptor& mic, const std::string& name) {
    auto codec = stringToAudioCodec(name);
    return CefV8Value::CreateBool(codec && setMicrophoneCodec(mic.index, mic.name, *codec));
  });
  micFunction("getMicrophoneCodec", [this](const TMicDescriptor& mic, const JsArguments&) {
    auto codec = getMicrophoneCodec(mic.index, mic.name);
    return CefV8Value::CreateString(codec ? audioCodecToStr(*codec) : std::string());
  });
  micValue("setTargetStreamId", text, [this](const TMicDescriptor& mic, const std::string& streamId) {
    return CefV8Value::CreateBool(setTargetStreamId(mic.index, mic.name, streamId));
  });
  micFunction("getTargetStreamId", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateString(getTargetStreamId(mic.index, mic.name));
  });
  micValue("localRecord", boolean, [this](const TMicDescriptor& mic, bool start) {
    return CefV8Value::CreateBool(startLocalRecording(mic.index, mic.name, start));
  });
  micFunction("recordingDuration", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateUInt(recordingDuration(mic.index, mic.name));
  });
  micFunction("playLocalRecording", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateBool(playLocalRecording(mic.index, mic.name));
  });
  addFunction("stopLocalRecordingplayback", [this](const JsArguments&, Ret& retval) {
    retval = CefV8Value::CreateBool(stopLocalRecordingPlayback());
  });
  micFunction("clearLocalRecording", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateBool(clearLocalRecording(mic.index, mic.name));
  });
  micFunction("getAttenuationParam", [this](const TMicDescriptor& mic, const JsArguments&) {
    return CefV8Value::CreateInt(getAttenuationParam(mic.index, mic.name));
  });
  micFunction("setAttenuationParam", [this](const TMicDescriptor& mic, const JsArguments& args) {
    return CefV8Value::CreateBool(setAttenuationParam(mic.index, mic.name, args.int32(1).value_or(0)));
  });
}

bool CMicrophoneMgrJsExtHandler::refreshMicrophones() { return micManager_ && micManager_->refreshMicrophones(); }

unsigned CMicrophoneMgrJsExtHandler::getMicrophoneCount() { return micManager_ ? micManager_->getMicrophoneCount() : 0; }

bool CMicrophoneMgrJsExtHandler::hasDesktopMicrophone() { return micManager_ && micManager_->hasDesktopMicrophone(); }

std::wstring CMicrophoneMgrJsExtHandler::getMicrophoneName(unsigned index) {
  return micManager_ ? micManager_->getMicrophoneName(index) : std::wstring();
}

std::wstring CMicrophoneMgrJsExtHandler::getDefaultMicrophoneName() {
  return micManager_ ? micManager_->getDefaultMicrophoneName() : std::wstring();
}

std::shared_ptr<IMicrophone> CMicrophoneMgrJsExtHandler::findMicrophone(unsigned index) const {
  std::lock_guard lock(micLock_);
  auto found = microphones_.find(index);
  return found != microphones_.end() ? found->second : nullptr;
}

bool CMicrophoneMgrJsExtHandler::createMicrophone(unsigned index, std::wstring_view name, bool useGateway) {
  gatewayMode_ = useGateway;  // even a refused call sets the mode
  if (index != IMicrophone::kDefaultMicrophone && index >= getMicrophoneCount()) return false;
  std::lock_guard lock(micLock_);
  if (microphones_.count(index) != 0 || !micManager_) return false;
  auto microphone = micManager_->getMicrophone(index, std::wstring(name));
  microphones_[index] = microphone;
  if (microphone) {
    microphone->setConsumer(this);
    microphone->pause(paused_);
  }
  return microphone != nullptr;
}

bool CMicrophoneMgrJsExtHandler::startMicrophone(unsigned index, std::wstring_view /*name*/) {
  CLogger::logString(kLogInfo, fmt::format("{} MicId {}", "startMicrophone", index));
  std::unique_lock lock(micLock_);
  auto microphone = findMicrophone(index);
  if (!microphone) return false;
  if (microphone->started()) return true;
  const bool gateway = gatewayMode_;
  TMicrophoneMode mode{0, false, kCaptureBits};
  if (gateway) {
    mode.rateIndex = kRate48000;
  } else if (microphone->getCodec() <= kAudioNelly) {
    mode.rateIndex = kRate22050;
  } else if (microphone->getCodec() == kAudioOpus) {
    mode.rateIndex = kRate48000;
  } else {
    return false;
  }
  if (!microphone->initialize(mode)) return false;
  if (gateway) {
    lock.unlock();  // no lock is held while the gateway is called
    if (auto start = routes().startGatewayAudio) start(kGatewaySampleRate, kGatewayChannels);
    lock.lock();
  }
  return microphone->start();
}

bool CMicrophoneMgrJsExtHandler::stopMicrophone(unsigned index, std::wstring_view /*name*/, bool stopGatewayStream) {
  std::unique_lock lock(micLock_);
  paused_ = false;
  auto microphone = findMicrophone(index);
  if (!microphone) return false;
  std::shared_ptr<TEncoderData> encoder;
  {
    std::lock_guard encoders(encodersLock_);
    auto found = encoders_.find(index);
    if (found != encoders_.end()) {
      encoder = std::move(found->second);
      encoders_.erase(found);
    }
  }
  if (encoder) encoder->stopThread();
  microphone->stop();
  microphones_.erase(index);
  lock.unlock();
  if (gatewayMode_ && stopGatewayStream) {
    if (auto stop = routes().stopGatewayAudio) stop();
  }
  return true;
}

bool CMicrophoneMgrJsExtHandler::pauseMicrophone(unsigned index, std::wstring_view /*name*/, bool pause) {
  std::lock_guard lock(micLock_);
  paused_ = pause;
  auto microphone = findMicrophone(index);
  const bool result = microphone && microphone->pause(pause);
  for (const auto& [other, each] : microphones_) {
    if (each && other != index) each->pause(pause);
  }
  return result;
}

bool CMicrophoneMgrJsExtHandler::setMicrophoneVolume(unsigned index, std::wstring_view, int volume) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone && microphone->setVolume(volume);
}

int CMicrophoneMgrJsExtHandler::getMicrophoneVolume(unsigned index, std::wstring_view) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone ? microphone->getVolume() : 0;
}

bool CMicrophoneMgrJsExtHandler::setMicrophoneSilenceLevel(unsigned index, std::wstring_view, unsigned level) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  if (!microphone) return false;
  microphone->setSilenceLevel(level);
  return true;
}

unsigned CMicrophoneMgrJsExtHandler::getMicrophoneSilenceLevel(unsigned index, std::wstring_view) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone ? microphone->getSilenceLevel() : 0;
}

bool CMicrophoneMgrJsExtHandler::setMicrophoneSilenceTimeout(unsigned index, std::wstring_view, unsigned milliseconds) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  if (!microphone) return false;
  microphone->setSilenceTimeout(std::chrono::milliseconds(milliseconds));
  return true;
}

unsigned CMicrophoneMgrJsExtHandler::getMicrophoneSilenceTimeout(unsigned index, std::wstring_view) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone ? static_cast<unsigned>(microphone->getSilenceTimeout().count()) : 0;
}

bool CMicrophoneMgrJsExtHandler::setMicrophoneCodec(unsigned index, std::wstring_view, TAudioCodec codec) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone && microphone->setCodec(gatewayMode_ ? kAudioRawPcm : codec);
}

std::optional<TAudioCodec> CMicrophoneMgrJsExtHandler::getMicrophoneCodec(unsigned index, std::wstring_view) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  if (!microphone) return std::nullopt;
  return microphone->getCodec();
}

bool CMicrophoneMgrJsExtHandler::setTargetStreamId(unsigned index, std::wstring_view, const std::string& streamId) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone && microphone->setTargetStreamId(streamId);
}

std::string CMicrophoneMgrJsExtHandler::getTargetStreamId(unsigned index, std::wstring_view) {
  std::lock_guard lock(micLock_);
  auto microphone = findMicrophone(index);
  return microphone ? microphone->getTargetStreamId() : std::string();
}

int CMicrophoneMgrJsExtHandler::getAttenuationParam(unsigned, std::wstring_view) { return 0; }

bool CMicrophoneMgrJsExtHandler::setAttenuationParam(unsigned, std::wstring_view, int) { return false; }
