#include "audiodevices/PulseSystemAudioStream.h"

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/PulseAudioStreams.h"
#include "audiodevices/PulseConnection.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kMsPerSecond = 1000;
constexpr float kInt16Scale = 32768.0f;
constexpr float kInt16Max = 32767.0f;

// The mix is summed in 32-bit floats or 16-bit integers only.
bool mixable(const TAudioStreamFormat& format) {
  pa_sample_spec sampleFormat;
  return PulseSampleFormatOf(format, sampleFormat) &&
         (sampleFormat.format == PA_SAMPLE_FLOAT32LE || sampleFormat.format == PA_SAMPLE_S16LE);
}

void unhook(pa_stream* stream) {
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

void forget(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

CPulseSystemAudioStream::CPulseSystemAudioStream(std::string sink, uint32_t sinkIndex, std::string monitor,
                                                 TAudioStreamFormat deviceFormat)
    : sink_(std::move(sink)),
      sinkIndex_(sinkIndex),
      monitor_(std::move(monitor)),
      deviceFormat_(deviceFormat),
      format_(deviceFormat) {}

CPulseSystemAudioStream::~CPulseSystemAudioStream() { stop(); }

TAudioStatus CPulseSystemAudioStream::deviceFormat(TAudioStreamFormat& format) {
  format = deviceFormat_;
  return kAudioOk;
}

TAudioStatus CPulseSystemAudioStream::setFormat(const TAudioStreamFormat& format) {
  if (running_) return kAudioErrState;
  if (!mixable(format)) return kAudioErrBadFormat;
  format_ = format;
  return kAudioOk;
}

TAudioStatus CPulseSystemAudioStream::setCaptureCallback(TCapture capture) {
  if (running_) return kAudioErrState;
  capture_ = std::move(capture);
  return kAudioOk;
}

pa_stream* CPulseSystemAudioStream::record(uint32_t sinkInput, pa_stream_request_cb_t read, pa_stream_notify_cb_t state,
                                           void* user) {
  pa_sample_spec sampleFormat;
  if (!PulseSampleFormatOf(format_, sampleFormat)) return nullptr;
  pa_stream* stream = pa_stream_new(connection_->context(), "system audio", &sampleFormat, nullptr);
  if (stream == nullptr) return nullptr;
  if (sinkInput != PA_INVALID_INDEX && pa_stream_set_monitor_stream(stream, sinkInput) < 0) {
    pa_stream_unref(stream);
    return nullptr;
  }
  pa_stream_set_read_callback(stream, read, user);
  pa_stream_set_state_callback(stream, state, user);
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);
  attr.fragsize = CPulseAudioDeviceSystem::kInputBufferFrames * format_.bytesPerFrame();
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, monitor_.c_str(), &attr, flags) < 0) {
    unhook(stream);
    return nullptr;
  }
  return stream;
}

TAudioStatus CPulseSystemAudioStream::start() {
  if (running_) return kAudioOk;
  if (!mixable(format_)) return kAudioErrBadFormat;
  // A connection of its own: it listens to the sink's streams.
  connection_ = std::make_shared<CPulseConnection>();
  if (!connection_->ready()) {
    connection_.reset();
    return kAudioErrServer;
  }
  CPulseLock lock(connection_->loop());
  pace_ = record(PA_INVALID_INDEX, &CPulseSystemAudioStream::onPace, &CPulseSystemAudioStream::onPaceState, this);
  for (;;) {
    const pa_stream_state_t state = pace_ != nullptr ? pa_stream_get_state(pace_) : PA_STREAM_FAILED;
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      if (pace_ != nullptr) unhook(pace_);
      pace_ = nullptr;
      return kAudioErrNoDevice;
    }
    pa_threaded_mainloop_wait(connection_->loop());
  }
  running_ = true;
  pa_context* context = connection_->context();
  pa_context_set_subscribe_callback(context, &CPulseSystemAudioStream::onEvent, this);
  forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
  forget(pa_context_get_sink_input_info_list(context, &CPulseSystemAudioStream::onSinkInput, this));
  return kAudioOk;
}

void CPulseSystemAudioStream::closeAll() {
  for (auto& [index, tap] : taps_) {
    if (tap->stream != nullptr) unhook(tap->stream);
  }
  taps_.clear();
  if (pace_ != nullptr) unhook(pace_);
  pace_ = nullptr;
}

void CPulseSystemAudioStream::stop() {
  if (!connection_) return;
  {
    CPulseLock lock(connection_->loop());
    pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    closeAll();
    running_ = false;
  }
  // Ends the loop thread: no callback of a pending query runs afterwards.
  connection_.reset();
}

void CPulseSystemAudioStream::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                                      void* self) {
  auto* capture = static_cast<CPulseSystemAudioStream*>(self);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    capture->dropTap(index);
    return;
  }
  forget(pa_context_get_sink_input_info(context, index, &CPulseSystemAudioStream::onSinkInput, self));
}

void CPulseSystemAudioStream::onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
  auto* capture = static_cast<CPulseSystemAudioStream*>(self);
  if (eol != 0 || info == nullptr || !capture->running_) return;
  const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  const bool own = process != nullptr && std::to_string(::getpid()) == process;
  if (own || info->sink != capture->sinkIndex_) {
    capture->dropTap(info->index);  // ours, or moved to another device
    return;
  }
  if (capture->taps_.count(info->index) != 0) return;
  auto tap = std::make_unique<Tap>();
  tap->owner = capture;
  tap->sinkInput = info->index;
  tap->stream = capture->record(info->index, &CPulseSystemAudioStream::onTapRead,
                                &CPulseSystemAudioStream::onTapState, tap.get());
  if (tap->stream != nullptr) capture->taps_[info->index] = std::move(tap);
}

void CPulseSystemAudioStream::dropTap(uint32_t sinkInput) {
  auto found = taps_.find(sinkInput);
  if (found == taps_.end()) return;
  if (found->second->stream != nullptr) unhook(found->second->stream);
  taps_.erase(found);
}

void CPulseSystemAudioStream::onTapRead(pa_stream* stream, size_t, void* data) {
  auto* tap = static_cast<Tap*>(data);
  const TAudioStreamFormat& format = tap->owner->format_;
  const size_t sampleBytes = format.bitsPerChannel / 8;
  const size_t limit = static_cast<size_t>(format.sampleRate) * format.channels * kMaxQueuedMs / kMsPerSecond;
  for (;;) {
    const void* bytes = nullptr;
    size_t length = 0;
    if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
    if (bytes != nullptr) {
      const size_t samples = length / sampleBytes;
      for (size_t i = 0; i < samples; ++i) {
        float value = 0;
        if (format.isFloat) {
          std::memcpy(&value, static_cast<const std::byte*>(bytes) + i * sampleBytes, sizeof value);
        } else {
          int16_t sample = 0;
          std::memcpy(&sample, static_cast<const std::byte*>(bytes) + i * sampleBytes, sizeof sample);
          value = static_cast<float>(sample) / kInt16Scale;
        }
        tap->queued.push_back(value);
      }
      while (tap->queued.size() > limit) tap->queued.pop_front();
    }
    pa_stream_drop(stream);
  }
}

void CPulseSystemAudioStream::onTapState(pa_stream* stream, void* data) {
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  auto* tap = static_cast<Tap*>(data);
  // That stream's end only: the capture goes on with the others.
  tap->owner->dropTap(tap->sinkInput);
}

void CPulseSystemAudioStream::onPace(pa_stream* stream, size_t, void* self) {
  auto* capture = static_cast<CPulseSystemAudioStream*>(self);
  const size_t frameBytes = capture->format_.bytesPerFrame();
  for (;;) {
    const void* bytes = nullptr;
    size_t length = 0;
    if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
    // The monitor's own samples are not used (they hold this process's sound too), a hole as well.
    pa_stream_drop(stream);
    if (frameBytes != 0 && length >= frameBytes) capture->mixAndDeliver(length / frameBytes);
  }
}

void CPulseSystemAudioStream::onPaceState(pa_stream* stream, void* self) {
  auto* capture = static_cast<CPulseSystemAudioStream*>(self);
  // start() waits for the stream to be ready.
  pa_threaded_mainloop_signal(capture->connection_->loop(), 0);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (!capture->running_ || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)) return;
  // Only this report: a failed stream calls back no more.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  const bool killed = pa_context_errno(pa_stream_get_context(stream)) == PA_ERR_KILLED;
  if (capture->capture_) capture->capture_(killed ? kAudioErrStreamKilled : kAudioErrServer, nullptr, 0);
}

void CPulseSystemAudioStream::mixAndDeliver(size_t frames) {
  const size_t samples = frames * format_.channels;
  mixed_.assign(samples, 0.0f);
  for (auto& [index, tap] : taps_) {
    const size_t take = std::min(samples, tap->queued.size());
    for (size_t i = 0; i < take; ++i) mixed_[i] += tap->queued[i];
    tap->queued.erase(tap->queued.begin(), tap->queued.begin() + static_cast<std::ptrdiff_t>(take));
  }
  out_.resize(frames * format_.bytesPerFrame());
  if (format_.isFloat) {
    std::memcpy(out_.data(), mixed_.data(), samples * sizeof(float));
  } else {
    for (size_t i = 0; i < samples; ++i) {
      const auto sample = static_cast<int16_t>(std::clamp(mixed_[i] * kInt16Scale, -kInt16Scale, kInt16Max));
      std::memcpy(out_.data() + i * sizeof sample, &sample, sizeof sample);
    }
  }
  if (capture_) capture_(kAudioOk, out_.data(), frames);
}
