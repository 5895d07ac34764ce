#include "media_audio/MicrophoneManager.h"

#include "media_audio/Microphone.h"

#include "app_base/StringUtils.h"

namespace {
std::mutex g_managerMutex;
std::shared_ptr<CMicrophoneManager> g_manager;
}  // namespace

std::shared_ptr<IMicrophoneManager> IMicrophoneManager::getMicrophoneManager() { return CMicrophoneManager::getInstance(); }

std::shared_ptr<CMicrophoneManager> CMicrophoneManager::getInstance() {
  std::lock_guard lock(g_managerMutex);
  if (!g_manager) g_manager = std::make_shared<CMicrophoneManager>();
  return g_manager;
}

void CMicrophoneManager::resetForTesting() {
  std::shared_ptr<CMicrophoneManager> old;
  std::lock_guard lock(g_managerMutex);
  old.swap(g_manager);
}

bool CMicrophoneManager::refreshMicrohoneNames() {
  std::lock_guard lock(lock_);
  names_.clear();
  deviceIds_.clear();
  auto system = IAudioDeviceSystem::get();
  if (!system) {
    inputDeviceCount_ = 0;
    return false;
  }
  const TAudioPermission permission = system->inputPermission();
  if (permission == TAudioPermission::kDenied || permission == TAudioPermission::kRestricted) {
    inputDeviceCount_ = 0;
    return false;
  }
  std::vector<TAudioDeviceInfo> devices;
  if (system->listDevices(devices) != kAudioOk || devices.empty()) {
    inputDeviceCount_ = 0;
    return false;
  }
  std::vector<const TAudioDeviceInfo*> inputs;
  for (const auto& device : devices) {
    if (!device.inputChannels) {
      inputDeviceCount_ = 0;
      return false;
    }
    if (*device.inputChannels > 0) inputs.push_back(&device);
  }
  inputDeviceCount_ = static_cast<unsigned>(inputs.size());
  if (inputs.empty()) return false;
  TAudioDeviceId defaultId = kNoAudioDevice;
  if (system->defaultDevice(TAudioScope::kInput, defaultId) != kAudioOk) return false;
  for (const TAudioDeviceInfo* device : inputs) {
    if (!device->name) continue;
    std::wstring name = CStringUtils::WideFromString(*device->name);
    if (device->id == defaultId) {
      defaultName_ = name;
      names_.insert(names_.begin(), std::move(name));
      deviceIds_.insert(deviceIds_.begin(), device->id);
    } else {
      names_.push_back(std::move(name));
      deviceIds_.push_back(device->id);
    }
  }
  return true;
}

unsigned CMicrophoneManager::getMicrophoneCount() const {
  std::lock_guard lock(lock_);
  return inputDeviceCount_;
}

std::wstring CMicrophoneManager::getMicrophoneName(unsigned index) const {
  std::lock_guard lock(lock_);
  return index < names_.size() ? names_[index] : std::wstring();
}

std::wstring CMicrophoneManager::getDefaultMicrophoneName() const {
  std::lock_guard lock(lock_);
  return defaultName_;
}

std::vector<std::wstring> CMicrophoneManager::getMicrophoneNames() const {
  std::lock_guard lock(lock_);
  return names_;
}

std::shared_ptr<IMicrophone> CMicrophoneManager::getMicrophone(unsigned index, std::wstring&&) const {
  std::lock_guard lock(lock_);
  if (index != IMicrophone::kDefaultMicrophone && index >= names_.size()) return nullptr;
  auto found = instances_.find(index);
  if (found != instances_.end()) {
    if (auto live = found->second.lock()) return live;
  }
  const TAudioDeviceId device = index == IMicrophone::kDefaultMicrophone ? kNoAudioDevice : deviceIds_[index];
  std::shared_ptr<IMicrophone> microphone = std::make_shared<CMicrophone>(index, device);
  instances_[index] = microphone;
  return microphone;
}
