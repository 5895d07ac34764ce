#include "audiodevices/SyntheticAudioDevices.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr double kRates[] = {44100.0, 48000.0};
constexpr int16_t kInt16Full = 32767;
constexpr unsigned kInt16Bits = 16;
constexpr unsigned kFloatBits = 32;

bool supported(const TAudioStreamFormat& format) {
  return format.sampleRate > 0 && format.channels >= 1 && format.channels <= 2 &&
         ((format.isFloat && format.bitsPerChannel == kFloatBits) || (!format.isFloat && format.bitsPerChannel == kInt16Bits));
}

// A thread that runs `tick` once per period of real time until stopped.
class CPacedThread {
 public:
  ~CPacedThread() { stop(); }
  void start(const char* name, std::chrono::nanoseconds period, std::function<void()> tick) {
    stop();
    stop_ = false;
    thread_ = std::thread([this, name, period, tick = std::move(tick)] {
      pthread_setname_np(pthread_self(), name);
      auto next = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        tick();
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{true};
  std::thread thread_;
};

// What both streams share: the device's rate, the format they are fed in, their callback and the
// thread that calls it once per period while started.
template <typename Interface, typename Callback>
class CSyntheticStream : public Interface {
 public:
  explicit CSyntheticStream(double rate) : rate_(rate) {}
  ~CSyntheticStream() override { stop(); }
  TAudioStatus deviceFormat(TAudioStreamFormat& format) override {
    format = TAudioStreamFormat{rate_, 1, kFloatBits, true};
    return kAudioOk;
  }
  TAudioStatus setFormat(const TAudioStreamFormat& format) override {
    if (running_) return kAudioErrState;
    if (!supported(format)) return kAudioErrBadFormat;
    format_ = format;
    return kAudioOk;
  }
  TAudioStatus start() override {
    if (!callback_) return kAudioErrState;
    if (running_) return kAudioOk;
    running_ = true;
    const size_t frames = static_cast<size_t>(format_.sampleRate / CSyntheticAudioDevices::kCallbacksPerSecond);
    thread_.start(threadName(), std::chrono::nanoseconds(std::chrono::seconds(1)) / CSyntheticAudioDevices::kCallbacksPerSecond,
                  [this, frames, format = format_, block = std::vector<std::byte>(frames * format_.bytesPerFrame())]() mutable {
                    tick(format, block, frames);
                  });
    return kAudioOk;
  }
  void stop() override {
    thread_.stop();
    running_ = false;
  }

 protected:
  TAudioStatus setCallback(Callback callback) {
    if (running_) return kAudioErrState;
    callback_ = std::move(callback);
    return kAudioOk;
  }
  virtual const char* threadName() const = 0;
  // The stream's thread, once per period: `frames` frames in `block`, in `format`.
  virtual void tick(const TAudioStreamFormat& format, std::vector<std::byte>& block, size_t frames) = 0;

  Callback callback_;

 private:
  const double rate_;
  TAudioStreamFormat format_{CSyntheticAudioDevices::kDefaultRate, 1, kFloatBits, true};
  bool running_ = false;
  CPacedThread thread_;
};

class CSyntheticInput : public CSyntheticStream<IAudioInputStream, IAudioInputStream::TCapture> {
 public:
  using CSyntheticStream::CSyntheticStream;
  ~CSyntheticInput() override { stop(); }
  TAudioStatus setCaptureCallback(TCapture capture) override { return setCallback(std::move(capture)); }

 private:
  const char* threadName() const override { return "SynthAudioIn"; }
  void tick(const TAudioStreamFormat& format, std::vector<std::byte>& block, size_t frames) override {
    const double step = 2 * std::numbers::pi * CSyntheticAudioDevices::kToneHz / format.sampleRate;
    const size_t sampleBytes = format.bitsPerChannel / 8;
    for (size_t i = 0; i < frames; ++i) {
      const double sample = CSyntheticAudioDevices::kToneAmplitude * std::sin(phase_);
      phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
      for (unsigned c = 0; c < format.channels; ++c) {
        std::byte* at = block.data() + (i * format.channels + c) * sampleBytes;
        if (format.isFloat) {
          const float value = static_cast<float>(sample);
          std::memcpy(at, &value, sizeof value);
        } else {
          const int16_t value = static_cast<int16_t>(std::lround(sample * kInt16Full));
          std::memcpy(at, &value, sizeof value);
        }
      }
    }
    callback_(kAudioOk, block.data(), frames);
  }

  double phase_ = 0;
};

class CSyntheticOutput : public CSyntheticStream<IAudioOutputStream, IAudioOutputStream::TRender> {
 public:
  using CSyntheticStream::CSyntheticStream;
  ~CSyntheticOutput() override { stop(); }
  TAudioStatus setRenderCallback(TRender render) override { return setCallback(std::move(render)); }

 private:
  const char* threadName() const override { return "SynthAudioOut"; }
  // What is rendered is dropped.
  void tick(const TAudioStreamFormat&, std::vector<std::byte>& block, size_t frames) override {
    callback_(block.data(), frames);
  }
};

}  // namespace

TAudioStatus CSyntheticAudioDevices::listDevices(std::vector<TAudioDeviceInfo>& devices) {
  devices.clear();
  TAudioDeviceInfo microphone;
  microphone.id = kMicrophoneId;
  microphone.uid = "synthetic-microphone";
  microphone.name = kMicrophoneName;
  microphone.transport = TAudioTransport::kVirtual;
  microphone.outputStreams = 0u;
  microphone.inputChannels = 1u;
  TAudioDeviceInfo speaker;
  speaker.id = kSpeakerId;
  speaker.uid = "synthetic-speaker";
  speaker.name = kSpeakerName;
  speaker.transport = TAudioTransport::kVirtual;
  speaker.outputStreams = 1u;
  speaker.inputChannels = 0u;
  devices = {microphone, speaker};
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::defaultDevice(TAudioScope scope, TAudioDeviceId& device) {
  device = scope == TAudioScope::kInput ? kMicrophoneId : kSpeakerId;
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::setDefaultDevice(TAudioScope scope, TAudioDeviceId device) {
  return device == (scope == TAudioScope::kInput ? kMicrophoneId : kSpeakerId) ? kAudioOk : kAudioErrNoDevice;
}

// The defaults never change: listeners are never called.
uint64_t CSyntheticAudioDevices::addDefaultDeviceListener(TAudioScope, TListener) {
  std::lock_guard lock(mutex_);
  return nextListener_++;
}

void CSyntheticAudioDevices::removeDefaultDeviceListener(uint64_t) {}

TAudioStatus CSyntheticAudioDevices::availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) {
  if (device != kMicrophoneId && device != kSpeakerId) return kAudioErrNoDevice;
  rates.assign(std::begin(kRates), std::end(kRates));
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::setNominalRate(TAudioDeviceId device, double rate) {
  if (device != kMicrophoneId && device != kSpeakerId) return kAudioErrNoDevice;
  if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return kAudioErrUnsupported;
  std::lock_guard lock(mutex_);
  (device == kMicrophoneId ? microphoneRate_ : speakerRate_) = rate;
  return kAudioOk;
}

double CSyntheticAudioDevices::rate(TAudioDeviceId device) const {
  std::lock_guard lock(mutex_);
  return device == kMicrophoneId ? microphoneRate_ : speakerRate_;
}

TAudioStatus CSyntheticAudioDevices::bufferFrameSize(TAudioDeviceId device, unsigned& frames) {
  if (device != kMicrophoneId && device != kSpeakerId) return kAudioErrNoDevice;
  frames = static_cast<unsigned>(rate(device) / kCallbacksPerSecond);
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) {
  if (device != kSpeakerId) return kAudioErrNoDevice;
  stream = std::make_unique<CSyntheticOutput>(rate(device));
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) {
  if (device != kMicrophoneId) return kAudioErrNoDevice;
  stream = std::make_unique<CSyntheticInput>(rate(device));
  return kAudioOk;
}

TAudioStatus CSyntheticAudioDevices::openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) {
  stream.reset();
  return kAudioErrNoDevice;
}
