// A scripted audio device system for unit tests: devices and defaults as the test sets them, a
// failure status per call, and a virtual clock. advance() runs the started streams for that much
// time on the calling thread: output streams are asked for their frames (kept for the test to
// read), input streams get frames of the device's source (silence unless a source is set).
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

enum class TAudioCall {
  kListDevices,
  kDefaultOutput,
  kDefaultInput,
  kSetDefaultOutput,
  kSetDefaultInput,
  kAvailableRates,
  kSetNominalRate,
  kBufferFrameSize,
  kSetInputVolume,
  kOpenOutput,
  kOpenInput,
  kOutputDeviceFormat,
  kOutputSetFormat,
  kOutputSetRender,
  kOutputStart,
  kInputDeviceFormat,
  kInputSetFormat,
  kInputSetCapture,
  kInputStart,
  // The status an input callback reports instead of audio.
  kInputRender,
  kOpenSystemAudio,
};

class CScriptedAudioDevices final : public IAudioDeviceSystem {
 public:
  struct TDevice {
    TAudioDeviceInfo info;
    TAudioStreamFormat outputFormat{48000, 2, 32, true};
    TAudioStreamFormat inputFormat{48000, 1, 32, true};
    unsigned bufferFrames = 512;
    std::vector<double> rates{44100, 48000};
    TAudioVolumeControl volume = TAudioVolumeControl::kSettable;
  };
  // The value of a channel at a frame, -1.0 to 1.0.
  using TSource = std::function<double(uint64_t frame, unsigned channel)>;
  struct TRendered {
    TAudioStreamFormat format;
    std::vector<std::byte> bytes;
  };
  struct TSetCall {
    TAudioDeviceId device;
    double value;
  };

  static constexpr size_t kRenderFrames = 512;

  // An output device with an id, a uid and a name derived from the id.
  static TDevice output(TAudioDeviceId id, const std::string& name);
  static TDevice input(TAudioDeviceId id, const std::string& name, unsigned channels = 1);

  void addDevice(TDevice device);
  void removeDevice(TAudioDeviceId id);
  // Changes the default and tells the scope's listeners, on the calling thread.
  void changeDefault(TAudioScope scope, TAudioDeviceId id);
  void fail(TAudioCall call, TAudioStatus status = -1);
  void clearFailures();
  void setPermission(TAudioPermission permission);
  void setSource(TAudioDeviceId id, TSource source);
  // Frames per capture callback of the device's streams (its buffer size unless set).
  void setCaptureFrames(TAudioDeviceId id, size_t frames);
  // The system ends the device's running input streams: at the next advance each reports
  // `status` once, then delivers nothing more.
  void endInputStreams(TAudioDeviceId id, TAudioStatus status);

  void advance(std::chrono::milliseconds time);

  // Everything the device's output streams were asked for, in their set formats (the last one's).
  TRendered rendered(TAudioDeviceId id) const;
  void clearRendered();
  size_t startedStreams(TAudioScope scope) const;
  std::vector<TSetCall> nominalRateCalls() const;
  std::vector<TSetCall> volumeCalls() const;
  std::vector<TSetCall> defaultCalls(TAudioScope scope) const;

  TAudioStatus listDevices(std::vector<TAudioDeviceInfo>& devices) override;
  TAudioStatus defaultDevice(TAudioScope scope, TAudioDeviceId& device) override;
  TAudioStatus setDefaultDevice(TAudioScope scope, TAudioDeviceId device) override;
  uint64_t addDefaultDeviceListener(TAudioScope scope, TListener listener) override;
  void removeDefaultDeviceListener(uint64_t id) override;
  // Told by addDevice and removeDevice.
  uint64_t addDeviceListListener(TListener listener) override;
  TAudioPermission inputPermission() override;
  TAudioStatus availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) override;
  TAudioStatus setNominalRate(TAudioDeviceId device, double rate) override;
  TAudioStatus bufferFrameSize(TAudioDeviceId device, unsigned& frames) override;
  TAudioVolumeControl inputVolumeControl(TAudioDeviceId device) override;
  TAudioStatus setInputVolume(TAudioDeviceId device, float scalar) override;
  TAudioStatus openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) override;
  TAudioStatus openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) override;
  // An input stream on the default output device: its source, in its output format.
  TAudioStatus openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) override;

  // Shared by the system and a stream object; public for the stream classes.
  struct TStream;

 private:
  TAudioStatus failure(TAudioCall call) const;
  const TDevice* find(TAudioDeviceId id) const;
  // A stream's state for a listed device; none for another id.
  std::shared_ptr<TStream> newStream(TAudioScope scope, TAudioDeviceId device);
  TAudioStatus makeInput(std::shared_ptr<TStream> state, std::unique_ptr<IAudioInputStream>& stream);

  // Lock order: mutex_ before a stream's mutex.
  mutable std::mutex mutex_;
  std::vector<TDevice> devices_;
  TAudioDeviceId defaultOutput_ = kNoAudioDevice;
  TAudioDeviceId defaultInput_ = kNoAudioDevice;
  std::map<TAudioCall, TAudioStatus> failures_;
  TAudioPermission permission_ = TAudioPermission::kAuthorized;
  std::map<TAudioDeviceId, TSource> sources_;
  std::map<TAudioDeviceId, size_t> captureFrames_;
  std::map<uint64_t, std::pair<TAudioScope, TListener>> listeners_;
  std::map<uint64_t, TListener> listListeners_;
  uint64_t nextListener_ = 1;
  std::vector<std::shared_ptr<TStream>> streams_;
  std::map<TAudioDeviceId, TRendered> rendered_;
  std::vector<TSetCall> nominalRateCalls_;
  std::vector<TSetCall> volumeCalls_;
  std::vector<TSetCall> outputDefaultCalls_;
  std::vector<TSetCall> inputDefaultCalls_;
};
