#include "media_audio/SpeakerManager.h"

#include "media_audio/AudioDeviceLog.h"
#include "media_audio/DevicePropertyCodes.h"

#include "app_base/StringUtils.h"

#include <algorithm>

namespace {
// When it holds a value (>= 0), that value is the default index; the system's default-device
// listener sets it.
constexpr int64_t kNoOverride = -1;
std::atomic<int64_t> m_OverriddenDefDeviceIndex{0};

std::mutex g_instanceMutex;
std::shared_ptr<CSpeakerManager> gSpeakerManager;

// A USB model id ends in two four-character fields joined by a colon.
constexpr size_t kUsbSuffixLength = 9;
constexpr size_t kUsbMinModelLength = 11;
constexpr size_t kUsbFirstColonFromEnd = 10;
constexpr size_t kUsbSecondColonFromEnd = 5;

// The system's default output device changed: the default is index 0 again, where the next
// refresh puts the new device. The list itself is left to that refresh.
int callbackFunction() {
  m_OverriddenDefDeviceIndex = 0;
  return 0;
}
}  // namespace

std::shared_ptr<CSpeakerManager> CSpeakerManager::getInstance() {
  std::shared_ptr<CSpeakerManager> created;
  {
    std::lock_guard lock(g_instanceMutex);
    if (gSpeakerManager) return gSpeakerManager;
    created = std::make_shared<CSpeakerManager>();
    gSpeakerManager = created;
    // Refreshed under the instance lock, so no caller sees the empty list of a first use.
    created->refreshDevices();
  }
  return created;
}

void CSpeakerManager::resetForTesting() {
  std::shared_ptr<CSpeakerManager> old;
  {
    std::lock_guard lock(g_instanceMutex);
    old = std::move(gSpeakerManager);
  }
  m_OverriddenDefDeviceIndex = 0;
}

CSpeakerManager::~CSpeakerManager() {
  if (auto system = listenedSystem_.lock()) system->removeDefaultDeviceListener(listenerId_);
}

std::string CSpeakerManager::transportLabel(TAudioTransport transport, const std::optional<std::string>& modelUid) {
  switch (transport) {
    case TAudioTransport::kFireWire: return "FireWire";
    case TAudioTransport::kAirPlay: return "AirPlay";
    case TAudioTransport::kBluetoothLE: return "Bluetooth LE";
    case TAudioTransport::kBuiltIn: return "Built-in";
    case TAudioTransport::kBluetooth: return "Bluetooth";
    case TAudioTransport::kDisplayPort: return "DisplayPort";
    case TAudioTransport::kAVB: return "AVB";
    case TAudioTransport::kAutoAggregate: return "AutoAggregate";
    case TAudioTransport::kAggregate: return "Aggregate";
    case TAudioTransport::kHDMI: return "HDMI";
    case TAudioTransport::kPCI: return "PCI";
    case TAudioTransport::kThunderbolt: return "Thunderbolt";
    case TAudioTransport::kVirtual: return "Virtual";
    case TAudioTransport::kUSB: {
      if (!modelUid || modelUid->size() < kUsbMinModelLength) return {};
      const std::string& model = *modelUid;
      if (model[model.size() - kUsbFirstColonFromEnd] != ':' || model[model.size() - kUsbSecondColonFromEnd] != ':') {
        return {};
      }
      return model.substr(model.size() - kUsbSuffixLength);
    }
    default: return {};
  }
}

void CSpeakerManager::refreshDevices() {
  std::vector<std::wstring> names;
  std::vector<TAudioDeviceId> ids;
  auto system = IAudioDeviceSystem::get();
  std::vector<TAudioDeviceInfo> devices;
  if (!system || system->listDevices(devices) != kAudioOk) {
    audioLog(TAudioLogLevel::kWarning, "Failed to read object IDs from property {} for device/object {}",
             kPropertyDevices, kSystemObject);
    devices.clear();
  }
  TAudioDeviceId defaultId = kNoAudioDevice;
  if (!system || system->defaultDevice(TAudioScope::kOutput, defaultId) != kAudioOk || defaultId == kNoAudioDevice) {
    audioLog(TAudioLogLevel::kError, "Error getting default AudioDevice.");
    std::lock_guard lock(mutex_);
    names_.clear();
    ids_.clear();
    defaultIndex_ = 0;
    return;
  }
  bool listening = false;
  {
    std::lock_guard lock(mutex_);
    listening = listenedSystem_.lock() == system;
  }
  if (!listening) {
    // One listener per system; the device layer is never called under our lock.
    const uint64_t id = system->addDefaultDeviceListener(TAudioScope::kOutput, [] { callbackFunction(); });
    std::shared_ptr<IAudioDeviceSystem> previous;
    uint64_t previousId = 0;
    {
      std::lock_guard lock(mutex_);
      previous = listenedSystem_.lock();
      previousId = listenerId_;
      listenedSystem_ = system;
      listenerId_ = id;
    }
    if (previous) previous->removeDefaultDeviceListener(previousId);
  }

  for (const auto& device : devices) {
    if (!device.outputStreams) {
      audioLog(TAudioLogLevel::kWarning, "Failed to read size of property {} for device {}", kPropertyStreams, device.id);
      continue;
    }
    if (*device.outputStreams == 0 || !device.uid) continue;
    std::string name = device.dataSourceName ? *device.dataSourceName : device.name.value_or("");
    if (name.empty()) continue;
    if (device.transport) {
      const std::string label = transportLabel(*device.transport, device.modelUid);
      if (!label.empty()) name += " (" + label + ")";
    }
    if (device.transport == TAudioTransport::kAggregate) {
      if (!device.privateAggregate) {
        audioLog(TAudioLogLevel::kWarning, "Failed to read property {} for device {}", kPropertyComposition, device.id);
      } else if (*device.privateAggregate) {
        continue;  // made by another program for its own use
      }
    }
    std::wstring wide = CStringUtils::WideFromString(name);
    if (device.id == defaultId) {
      names.insert(names.begin(), std::move(wide));
      ids.insert(ids.begin(), device.id);
    } else {
      names.push_back(std::move(wide));
      ids.push_back(device.id);
    }
  }
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
  ids_ = std::move(ids);
  defaultIndex_ = 0;
}

unsigned CSpeakerManager::getSpeakerCount() {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(names_.size());
}

std::vector<std::wstring> CSpeakerManager::getSpeakerNames() {
  std::lock_guard lock(mutex_);
  return names_;
}

std::wstring CSpeakerManager::getSpeakerName(unsigned index) {
  std::lock_guard lock(mutex_);
  return index < names_.size() ? names_[index] : std::wstring();
}

unsigned CSpeakerManager::getSpeakerId(unsigned index) {
  std::lock_guard lock(mutex_);
  return index < ids_.size() ? ids_[index] : kNoAudioDevice;
}

std::wstring CSpeakerManager::getDefaultDeviceName() { return getSpeakerName(getDefaultDeviceIdx()); }

unsigned CSpeakerManager::getDefaultDeviceIdx() {
  std::lock_guard lock(mutex_);
  const int64_t overridden = m_OverriddenDefDeviceIndex;
  const unsigned index = overridden != kNoOverride ? static_cast<unsigned>(overridden) : defaultIndex_;
  return std::min(index, static_cast<unsigned>(names_.size()));
}

bool CSpeakerManager::setDefaultAudioDevice(std::wstring name) {
  return setDefaultAudioDevice(getDeviceIdxForNameOrDefault(std::move(name)));
}

bool CSpeakerManager::setDefaultAudioDevice(unsigned index) {
  if (index == getDefaultDeviceIdx()) return false;
  if (index >= getSpeakerCount()) {
    std::lock_guard lock(mutex_);
    if (!ownOverride_) return false;
    ownOverride_.reset();
    m_OverriddenDefDeviceIndex = kNoOverride;
    return true;
  }
  if (auto system = IAudioDeviceSystem::get()) system->setDefaultDevice(TAudioScope::kOutput, getSpeakerId(index));
  std::lock_guard lock(mutex_);
  ownOverride_ = 0;
  m_OverriddenDefDeviceIndex = 0;
  return true;
}

unsigned CSpeakerManager::getDeviceIdxForNameOrDefault(std::wstring name) {
  if (!name.empty()) {
    std::lock_guard lock(mutex_);
    auto found = std::find(names_.begin(), names_.end(), name);
    if (found != names_.end()) return static_cast<unsigned>(found - names_.begin());
  }
  return getDefaultDeviceIdx();
}

unsigned CSpeakerManager::getSelectedSpeaker() {
  {
    std::lock_guard lock(mutex_);
    if (selectedSpeaker_) return *selectedSpeaker_;
  }
  return getDefaultDeviceIdx();
}

bool CSpeakerManager::setSelectedSpeaker(unsigned index) {
  std::lock_guard lock(mutex_);
  if (index >= names_.size()) return false;
  selectedSpeaker_ = index;
  return true;
}

void CSpeakerManager::incrementDelayedSoundPacket(const std::string& streamName) {
  std::lock_guard lock(mutex_);
  ++delayedPacketCounts_[streamName];
}

std::map<std::string, unsigned> CSpeakerManager::getDelayedSoundPacketCounts() {
  std::lock_guard lock(mutex_);
  return delayedPacketCounts_;
}
