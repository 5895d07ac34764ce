// The audio devices of a machine without a sound server: one microphone that captures a steady
// tone and one speaker that takes what it is given and drops it, both at the pace of real time
// on a thread of their own ("SynthAudioIn", "SynthAudioOut"). Installed in place of the
// PulseAudio backend when no server can be reached and synthetic media are wanted.
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <mutex>

class CSyntheticAudioDevices : public IAudioDeviceSystem {
 public:
  static constexpr TAudioDeviceId kMicrophoneId = 1;
  static constexpr TAudioDeviceId kSpeakerId = 2;
  static constexpr const char* kMicrophoneName = "Synthetic microphone";
  static constexpr const char* kSpeakerName = "Synthetic speaker";
  static constexpr double kToneHz = 440.0;
  static constexpr double kToneAmplitude = 0.25;
  static constexpr double kDefaultRate = 44100.0;
  // Frames per callback: 10 ms at the device's rate.
  static constexpr unsigned kCallbacksPerSecond = 100;

  TAudioStatus listDevices(std::vector<TAudioDeviceInfo>& devices) override;
  TAudioStatus defaultDevice(TAudioScope scope, TAudioDeviceId& device) override;
  TAudioStatus setDefaultDevice(TAudioScope scope, TAudioDeviceId device) override;
  uint64_t addDefaultDeviceListener(TAudioScope scope, TListener listener) override;
  void removeDefaultDeviceListener(uint64_t id) override;
  TAudioPermission inputPermission() override { return TAudioPermission::kAuthorized; }
  TAudioStatus availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) override;
  TAudioStatus setNominalRate(TAudioDeviceId device, double rate) override;
  TAudioStatus bufferFrameSize(TAudioDeviceId device, unsigned& frames) override;
  TAudioVolumeControl inputVolumeControl(TAudioDeviceId) override { return TAudioVolumeControl::kNone; }
  TAudioStatus setInputVolume(TAudioDeviceId, float) override { return kAudioErrUnsupported; }
  TAudioStatus openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) override;
  TAudioStatus openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) override;
  // The synthetic speaker plays into nothing that could be listened to.
  TAudioStatus openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) override;

 private:
  double rate(TAudioDeviceId device) const;

  mutable std::mutex mutex_;
  double microphoneRate_ = kDefaultRate;
  double speakerRate_ = kDefaultRate;
  uint64_t nextListener_ = 1;
};
