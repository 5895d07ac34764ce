// Playback and record streams on a PulseAudio sink or source. The server asks for and hands over
// audio on the connection's loop thread, which calls the stream's callback there. A playback
// stream follows the server when its sink goes away (the server moves it to the new default).
#pragma once

#include "audiodevices/AudioDeviceSystem.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

class CPulseConnection;

class CPulseOutputStream final : public IAudioOutputStream {
 public:
  CPulseOutputStream(std::shared_ptr<CPulseConnection> connection, std::string sink, TAudioStreamFormat deviceFormat);
  ~CPulseOutputStream() override;
  CPulseOutputStream(const CPulseOutputStream&) = delete;
  CPulseOutputStream& operator=(const CPulseOutputStream&) = delete;

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override;
  TAudioStatus setFormat(const TAudioStreamFormat& format) override;
  TAudioStatus setRenderCallback(TRender render) override;
  TAudioStatus start() override;
  void stop() override;

  // Audio the server keeps queued ahead of the device.
  static constexpr unsigned kTargetLatencyMs = 40;

 private:
  static void onWrite(pa_stream* stream, size_t bytes, void* self);

  std::shared_ptr<CPulseConnection> connection_;
  std::string sink_;
  TAudioStreamFormat deviceFormat_;
  TAudioStreamFormat format_;
  TRender render_;
  pa_stream* stream_ = nullptr;
};

class CPulseInputStream final : public IAudioInputStream {
 public:
  CPulseInputStream(std::shared_ptr<CPulseConnection> connection, std::string source, TAudioStreamFormat deviceFormat);
  ~CPulseInputStream() override;
  CPulseInputStream(const CPulseInputStream&) = delete;
  CPulseInputStream& operator=(const CPulseInputStream&) = delete;

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override;
  TAudioStatus setFormat(const TAudioStreamFormat& format) override;
  TAudioStatus setCaptureCallback(TCapture capture) override;
  TAudioStatus start() override;
  void stop() override;

 private:
  static void onRead(pa_stream* stream, size_t bytes, void* self);

  std::shared_ptr<CPulseConnection> connection_;
  std::string source_;
  TAudioStreamFormat deviceFormat_;
  TAudioStreamFormat format_;
  TCapture capture_;
  pa_stream* stream_ = nullptr;
};
