#include "audiodevices/MicrophoneFallbackDevices.h"

#include <algorithm>

namespace {
constexpr TAudioDeviceId kSyntheticMicrophone = CSyntheticAudioDevices::kMicrophoneId;
}  // namespace

CMicrophoneFallbackDevices::CMicrophoneFallbackDevices(std::shared_ptr<IAudioDeviceSystem> speakers)
    : speakers_(std::move(speakers)) {}

TAudioStatus CMicrophoneFallbackDevices::listDevices(std::vector<TAudioDeviceInfo>& devices) {
  const TAudioStatus status = speakers_->listDevices(devices);
  if (status != kAudioOk) devices.clear();
  // Only the synthetic microphone captures here.
  std::erase_if(devices, [](const TAudioDeviceInfo& device) { return device.inputChannels.value_or(0) > 0; });
  std::vector<TAudioDeviceInfo> synthetic;
  synthetic_.listDevices(synthetic);
  for (TAudioDeviceInfo& device : synthetic) {
    if (device.id != kSyntheticMicrophone) continue;
    device.id = kMicrophoneId;
    devices.insert(devices.begin(), device);
  }
  return kAudioOk;
}

TAudioStatus CMicrophoneFallbackDevices::defaultDevice(TAudioScope scope, TAudioDeviceId& device) {
  if (scope == TAudioScope::kOutput) return speakers_->defaultDevice(scope, device);
  device = kMicrophoneId;
  return kAudioOk;
}

TAudioStatus CMicrophoneFallbackDevices::setDefaultDevice(TAudioScope scope, TAudioDeviceId device) {
  if (scope == TAudioScope::kOutput) return speakers_->setDefaultDevice(scope, device);
  return device == kMicrophoneId ? kAudioOk : kAudioErrNoDevice;
}

uint64_t CMicrophoneFallbackDevices::addDefaultDeviceListener(TAudioScope scope, TListener listener) {
  if (scope == TAudioScope::kOutput) return speakers_->addDefaultDeviceListener(scope, std::move(listener));
  return kInputListenerBit | nextInputListener_++;
}

void CMicrophoneFallbackDevices::removeDefaultDeviceListener(uint64_t id) {
  if ((id & kInputListenerBit) == 0) speakers_->removeDefaultDeviceListener(id);
}

TAudioStatus CMicrophoneFallbackDevices::availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) {
  if (device == kMicrophoneId) return synthetic_.availableNominalRates(kSyntheticMicrophone, rates);
  return speakers_->availableNominalRates(device, rates);
}

TAudioStatus CMicrophoneFallbackDevices::setNominalRate(TAudioDeviceId device, double rate) {
  if (device == kMicrophoneId) return synthetic_.setNominalRate(kSyntheticMicrophone, rate);
  return speakers_->setNominalRate(device, rate);
}

TAudioStatus CMicrophoneFallbackDevices::bufferFrameSize(TAudioDeviceId device, unsigned& frames) {
  if (device == kMicrophoneId) return synthetic_.bufferFrameSize(kSyntheticMicrophone, frames);
  return speakers_->bufferFrameSize(device, frames);
}

TAudioVolumeControl CMicrophoneFallbackDevices::inputVolumeControl(TAudioDeviceId device) {
  return device == kMicrophoneId ? synthetic_.inputVolumeControl(kSyntheticMicrophone) : TAudioVolumeControl::kNone;
}

TAudioStatus CMicrophoneFallbackDevices::setInputVolume(TAudioDeviceId device, float scalar) {
  return device == kMicrophoneId ? synthetic_.setInputVolume(kSyntheticMicrophone, scalar) : kAudioErrNoDevice;
}

TAudioStatus CMicrophoneFallbackDevices::openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) {
  return speakers_->openOutput(device, stream);
}

TAudioStatus CMicrophoneFallbackDevices::openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) {
  if (device != kMicrophoneId) {
    stream.reset();
    return kAudioErrNoDevice;
  }
  return synthetic_.openInput(kSyntheticMicrophone, stream);
}

TAudioStatus CMicrophoneFallbackDevices::openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) {
  return speakers_->openSystemAudioInput(stream);
}
