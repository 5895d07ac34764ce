#include "audiodevices/PulseAudioStreams.h"

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/PulseConnection.h"

#include <cstring>

bool PulseSampleFormatOf(const TAudioStreamFormat& format, pa_sample_spec& sampleFormat) {
  if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || format.sampleRate < 1 ||
      format.sampleRate > PA_RATE_MAX) {
    return false;
  }
  if (format.isFloat && format.bitsPerChannel == 32) {
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
  } else if (!format.isFloat && format.bitsPerChannel == 16) {
    sampleFormat.format = PA_SAMPLE_S16LE;
  } else if (!format.isFloat && format.bitsPerChannel == 32) {
    sampleFormat.format = PA_SAMPLE_S32LE;
  } else if (!format.isFloat && format.bitsPerChannel == 8) {
    sampleFormat.format = PA_SAMPLE_U8;
  } else {
    return false;
  }
  sampleFormat.rate = static_cast<uint32_t>(format.sampleRate);
  sampleFormat.channels = static_cast<uint8_t>(format.channels);
  return true;
}

namespace {

// Waits under the loop's lock until the stream is ready or has failed.
bool waitReady(pa_threaded_mainloop* loop, pa_stream* stream) {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(loop);
  }
}

void onStreamState(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

void unhook(pa_stream* stream) {
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}
}  // namespace

CPulseStreamCore::CPulseStreamCore(std::shared_ptr<CPulseConnection> connection, std::string device,
                                   TAudioStreamFormat deviceFormat)
    : connection_(std::move(connection)), device_(std::move(device)), deviceFormat_(deviceFormat), format_(deviceFormat) {}

CPulseStreamCore::~CPulseStreamCore() { close(); }

TAudioStatus CPulseStreamCore::deviceFormat(TAudioStreamFormat& format) const {
  format = deviceFormat_;
  return kAudioOk;
}

TAudioStatus CPulseStreamCore::setFormat(const TAudioStreamFormat& format) {
  pa_sample_spec sampleFormat;
  if (stream_ != nullptr) return kAudioErrState;
  if (!PulseSampleFormatOf(format, sampleFormat)) return kAudioErrBadFormat;
  format_ = format;
  return kAudioOk;
}

TAudioStatus CPulseStreamCore::connect(bool playback, pa_stream_request_cb_t request, void* user) {
  if (stream_ != nullptr) return kAudioOk;
  pa_sample_spec sampleFormat;
  if (!PulseSampleFormatOf(format_, sampleFormat)) return kAudioErrBadFormat;
  CPulseLock lock(connection_->loop());
  stream_ = pa_stream_new(connection_->context(), playback ? "playback" : "capture", &sampleFormat, nullptr);
  if (stream_ == nullptr) return kAudioErrServer;
  pa_stream_set_state_callback(stream_, onStreamState, connection_->loop());
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);
  int connected = -1;
  if (playback) {
    pa_stream_set_write_callback(stream_, request, user);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * PA_USEC_PER_MSEC, &sampleFormat));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    connected = pa_stream_connect_playback(stream_, device_.c_str(), &attr, flags, nullptr, nullptr);
  } else {
    pa_stream_set_read_callback(stream_, request, user);
    attr.fragsize = CPulseAudioDeviceSystem::kInputBufferFrames * format_.bytesPerFrame();
    connected = pa_stream_connect_record(stream_, device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
  }
  if (connected < 0 || !waitReady(connection_->loop(), stream_)) {
    unhook(stream_);
    stream_ = nullptr;
    return kAudioErrNoDevice;
  }
  return kAudioOk;
}

void CPulseStreamCore::close() {
  if (stream_ == nullptr) return;
  CPulseLock lock(connection_->loop());
  unhook(stream_);
  stream_ = nullptr;
}

void CPulseStreamCore::watchState(pa_stream_notify_cb_t ended, void* user) {
  if (stream_ == nullptr) return;
  CPulseLock lock(connection_->loop());
  pa_stream_set_state_callback(stream_, ended, user);
}

TAudioStatus CPulseOutputStream::setRenderCallback(TRender render) {
  if (core_.connected()) return kAudioErrState;
  render_ = std::move(render);
  return kAudioOk;
}

void CPulseOutputStream::onWrite(pa_stream* stream, size_t bytes, void* self) {
  auto* output = static_cast<CPulseOutputStream*>(self);
  const size_t frameBytes = output->core_.format().bytesPerFrame();
  while (bytes >= frameBytes && frameBytes != 0) {
    void* data = nullptr;
    size_t granted = bytes;
    if (pa_stream_begin_write(stream, &data, &granted) < 0 || data == nullptr) return;
    granted -= granted % frameBytes;
    if (granted == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    auto* out = static_cast<std::byte*>(data);
    const TAudioStatus status = output->render_ ? output->render_(out, granted / frameBytes) : kAudioErrState;
    if (status != kAudioOk) std::memset(out, 0, granted);
    pa_stream_write(stream, data, granted, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= granted;
  }
}

TAudioStatus CPulseInputStream::setCaptureCallback(TCapture capture) {
  if (core_.connected()) return kAudioErrState;
  capture_ = std::move(capture);
  return kAudioOk;
}

TAudioStatus CPulseInputStream::start() {
  const TAudioStatus status = core_.connect(false, &CPulseInputStream::onRead, this);
  if (status == kAudioOk) core_.watchState(&CPulseInputStream::onState, this);
  return status;
}

void CPulseInputStream::onState(pa_stream* stream, void* self) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  auto* input = static_cast<CPulseInputStream*>(self);
  // Only this report: a failed stream calls back no more.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  const bool killed = pa_context_errno(pa_stream_get_context(stream)) == PA_ERR_KILLED;
  if (input->capture_) input->capture_(killed ? kAudioErrStreamKilled : kAudioErrServer, nullptr, 0);
}

void CPulseInputStream::onRead(pa_stream* stream, size_t, void* self) {
  auto* input = static_cast<CPulseInputStream*>(self);
  const size_t frameBytes = input->core_.format().bytesPerFrame();
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data for `bytes`) is lost audio: it is dropped.
    if (data != nullptr && input->capture_ && frameBytes != 0) {
      input->capture_(kAudioOk, static_cast<const std::byte*>(data), bytes / frameBytes);
    }
    pa_stream_drop(stream);
  }
}
