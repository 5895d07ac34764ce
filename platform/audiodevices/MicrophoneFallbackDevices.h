// A sound server with speakers and no microphone: the server's own devices play, and the
// synthetic microphone (a steady tone) stands in for the input that is missing. Every output
// call, and the speakers' own capture, go to the server's system; the input scope is the
// synthetic microphone's alone.
#pragma once

#include "audiodevices/AudioDeviceSystem.h"
#include "audiodevices/SyntheticAudioDevices.h"

#include <atomic>
#include <memory>

class CMicrophoneFallbackDevices : public IAudioDeviceSystem {
 public:
  // Outside the ranges the PulseAudio backend gives its sinks and sources.
  static constexpr TAudioDeviceId kMicrophoneId = 0xFFFFFFFE;

  explicit CMicrophoneFallbackDevices(std::shared_ptr<IAudioDeviceSystem> speakers);

  TAudioStatus listDevices(std::vector<TAudioDeviceInfo>& devices) override;
  TAudioStatus defaultDevice(TAudioScope scope, TAudioDeviceId& device) override;
  TAudioStatus setDefaultDevice(TAudioScope scope, TAudioDeviceId device) override;
  uint64_t addDefaultDeviceListener(TAudioScope scope, TListener listener) override;
  void removeDefaultDeviceListener(uint64_t id) override;
  TAudioPermission inputPermission() override { return TAudioPermission::kAuthorized; }
  TAudioStatus availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) override;
  TAudioStatus setNominalRate(TAudioDeviceId device, double rate) override;
  TAudioStatus bufferFrameSize(TAudioDeviceId device, unsigned& frames) override;
  TAudioVolumeControl inputVolumeControl(TAudioDeviceId device) override;
  TAudioStatus setInputVolume(TAudioDeviceId device, float scalar) override;
  TAudioStatus openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) override;
  TAudioStatus openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) override;
  TAudioStatus openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) override;

 private:
  // Listener ids of the input scope carry this bit: the synthetic default never changes, so
  // they are never called and need no record.
  static constexpr uint64_t kInputListenerBit = uint64_t{1} << 63;

  const std::shared_ptr<IAudioDeviceSystem> speakers_;
  CSyntheticAudioDevices synthetic_;
  std::atomic<uint64_t> nextInputListener_{1};
};
