// Playback and record streams on a PulseAudio sink or source. The server asks for and hands over
// audio on the connection's loop thread, which calls the stream's callback there. A playback
// stream follows the server when its sink goes away (the server moves it to the new default).
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

class CPulseConnection;

// The server's sample format for one of ours; false for a format the server cannot take.
bool PulseSampleFormatOf(const TAudioStreamFormat& format, pa_sample_spec& sampleFormat);

// What both directions share: the device, the formats, and connecting and closing the stream.
class CPulseStreamCore {
 public:
  CPulseStreamCore(std::shared_ptr<CPulseConnection> connection, std::string device, TAudioStreamFormat deviceFormat);
  ~CPulseStreamCore();
  CPulseStreamCore(const CPulseStreamCore&) = delete;
  CPulseStreamCore& operator=(const CPulseStreamCore&) = delete;

  TAudioStatus deviceFormat(TAudioStreamFormat& format) const;
  TAudioStatus setFormat(const TAudioStreamFormat& format);
  // Connects for playback or recording with `request` as the write or read callback.
  TAudioStatus connect(bool playback, pa_stream_request_cb_t request, void* user);
  void close();
  // Calls `ended` on the loop's thread when the connected stream fails or is terminated.
  void watchState(pa_stream_notify_cb_t ended, void* user);
  bool connected() const { return stream_ != nullptr; }
  const TAudioStreamFormat& format() const { return format_; }

  // Audio the server keeps queued ahead of the device.
  static constexpr unsigned kTargetLatencyMs = 40;

 private:
  std::shared_ptr<CPulseConnection> connection_;
  std::string device_;
  TAudioStreamFormat deviceFormat_;
  TAudioStreamFormat format_;
  pa_stream* stream_ = nullptr;
};

class CPulseOutputStream final : public IAudioOutputStream {
 public:
  CPulseOutputStream(std::shared_ptr<CPulseConnection> connection, std::string sink, TAudioStreamFormat deviceFormat)
      : core_(std::move(connection), std::move(sink), deviceFormat) {}
  ~CPulseOutputStream() override { stop(); }

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override { return core_.deviceFormat(format); }
  TAudioStatus setFormat(const TAudioStreamFormat& format) override { return core_.setFormat(format); }
  TAudioStatus setRenderCallback(TRender render) override;
  TAudioStatus start() override { return core_.connect(true, &CPulseOutputStream::onWrite, this); }
  void stop() override { core_.close(); }

 private:
  static void onWrite(pa_stream* stream, size_t bytes, void* self);

  CPulseStreamCore core_;
  TRender render_;
};

class CPulseInputStream final : public IAudioInputStream {
 public:
  CPulseInputStream(std::shared_ptr<CPulseConnection> connection, std::string source, TAudioStreamFormat deviceFormat)
      : core_(std::move(connection), std::move(source), deviceFormat) {}
  ~CPulseInputStream() override { stop(); }

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override { return core_.deviceFormat(format); }
  TAudioStatus setFormat(const TAudioStreamFormat& format) override { return core_.setFormat(format); }
  TAudioStatus setCaptureCallback(TCapture capture) override;
  TAudioStatus start() override;
  void stop() override { core_.close(); }

 private:
  static void onRead(pa_stream* stream, size_t bytes, void* self);
  static void onState(pa_stream* stream, void* self);

  CPulseStreamCore core_;
  TCapture capture_;
};
