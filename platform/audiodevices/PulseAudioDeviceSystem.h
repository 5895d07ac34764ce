// The audio device layer on a PulseAudio server: sinks are output devices, sources other than
// monitors are input devices, the defaults are the server's, and changes arrive as subscription
// events. The server picks the devices' own rates, so nominal rates cannot be set.
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CPulseConnection;

class CPulseAudioDeviceSystem final : public IAudioDeviceSystem {
 public:
  CPulseAudioDeviceSystem();
  ~CPulseAudioDeviceSystem() override;
  CPulseAudioDeviceSystem(const CPulseAudioDeviceSystem&) = delete;
  CPulseAudioDeviceSystem& operator=(const CPulseAudioDeviceSystem&) = delete;

  TAudioStatus listDevices(std::vector<TAudioDeviceInfo>& devices) override;
  TAudioStatus defaultDevice(TAudioScope scope, TAudioDeviceId& device) override;
  TAudioStatus setDefaultDevice(TAudioScope scope, TAudioDeviceId device) override;
  uint64_t addDefaultDeviceListener(TAudioScope scope, TListener listener) override;
  void removeDefaultDeviceListener(uint64_t id) override;
  uint64_t addDeviceListListener(TListener listener) override;
  TAudioPermission inputPermission() override { return TAudioPermission::kAuthorized; }
  TAudioStatus availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) override;
  TAudioStatus setNominalRate(TAudioDeviceId, double) override { return kAudioErrUnsupported; }
  TAudioStatus bufferFrameSize(TAudioDeviceId device, unsigned& frames) override;
  TAudioVolumeControl inputVolumeControl(TAudioDeviceId device) override;
  TAudioStatus setInputVolume(TAudioDeviceId device, float scalar) override;
  TAudioStatus openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) override;
  TAudioStatus openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) override;
  // The monitor source of the default sink.
  TAudioStatus openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) override;

  // Frames the input streams deliver per callback.
  static constexpr unsigned kInputBufferFrames = 512;

 private:
  struct TDeviceDetails {
    std::string name;
    TAudioStreamFormat format;
  };
  // The connection, made at the first call that needs it and again after the server went away.
  std::shared_ptr<CPulseConnection> connection();
  bool details(TAudioDeviceId device, TDeviceDetails& out);
  bool defaultNames(std::string& sink, std::string& source);
  void notifierLoop();

  std::mutex connectionMutex_;
  std::shared_ptr<CPulseConnection> connection_;

  // Lock order: connectionMutex_ is never held while listenerMutex_ is taken, nor the reverse.
  std::mutex listenerMutex_;
  std::condition_variable wake_;
  bool checkDefaults_ = false;
  // A sink or source came or went since the notifier last looked.
  bool listChanged_ = false;
  bool stopping_ = false;
  uint64_t nextListener_ = 1;
  std::map<uint64_t, std::pair<TAudioScope, TListener>> listeners_;
  std::map<uint64_t, TListener> listListeners_;
  // The defaults last seen, against which changes are told.
  bool knownDefaults_ = false;
  std::string defaultSink_;
  std::string defaultSource_;
  std::thread notifier_;
};
