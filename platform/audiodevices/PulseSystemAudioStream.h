// What the default output device plays, less the streams of this process (the meeting's own
// sound must not go back into the share). A sink's monitor carries every stream, so the sink's
// monitor only paces the capture (its samples are not used) and every stream of another process
// on the sink is recorded through a monitor of its own and mixed in, as float or 16-bit samples.
// Blocks come on the stream's own connection thread ("audioDevice"). Ending the pacing stream
// from the server (a mixer's kill) ends the capture; another stream's end only drops it.
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <pulse/pulseaudio.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPulseConnection;

class CPulseSystemAudioStream final : public IAudioInputStream {
 public:
  CPulseSystemAudioStream(std::string sink, uint32_t sinkIndex, std::string monitor, TAudioStreamFormat deviceFormat);
  ~CPulseSystemAudioStream() override;

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override;
  TAudioStatus setFormat(const TAudioStreamFormat& format) override;
  TAudioStatus setCaptureCallback(TCapture capture) override;
  TAudioStatus start() override;
  void stop() override;

  // A stream's samples waiting to be mixed, at most this much audio: a stream that runs ahead
  // loses its oldest.
  static constexpr unsigned kMaxQueuedMs = 200;

 private:
  struct Tap {
    CPulseSystemAudioStream* owner = nullptr;
    uint32_t sinkInput = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
    std::deque<float> queued;  // samples, channels interleaved
  };

  // Loop thread, under the loop's lock.
  static void onPace(pa_stream* stream, size_t bytes, void* self);
  static void onPaceState(pa_stream* stream, void* self);
  static void onTapRead(pa_stream* stream, size_t bytes, void* tap);
  static void onTapState(pa_stream* stream, void* tap);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
  pa_stream* record(uint32_t sinkInput, pa_stream_request_cb_t read, pa_stream_notify_cb_t state, void* user);
  void dropTap(uint32_t sinkInput);
  void mixAndDeliver(size_t frames);
  void closeAll();

  std::shared_ptr<CPulseConnection> connection_;
  std::string sink_;
  uint32_t sinkIndex_;
  std::string monitor_;
  TAudioStreamFormat deviceFormat_;
  TAudioStreamFormat format_;
  TCapture capture_;
  bool running_ = false;
  pa_stream* pace_ = nullptr;
  std::map<uint32_t, std::unique_ptr<Tap>> taps_;
  std::vector<float> mixed_;
  std::vector<std::byte> out_;
};
