#include "audiodevices/testing/ScriptedAudioDevices.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>

struct CScriptedAudioDevices::TStream {
  TAudioScope scope;
  TAudioDeviceId device;
  TAudioStreamFormat deviceFormat;

  std::mutex mutex;
  std::condition_variable idle;
  TAudioStreamFormat format;
  IAudioOutputStream::TRender render;
  IAudioInputStream::TCapture capture;
  bool started = false;
  int active = 0;
  // Set when the system ends the stream; reported once.
  TAudioStatus ended = kAudioOk;
  bool endReported = false;
  // Frames run so far and the virtual time they stand for.
  uint64_t frames = 0;
  std::chrono::milliseconds elapsed{0};

  void stop() {
    std::unique_lock lock(mutex);
    started = false;
    idle.wait(lock, [this] { return active == 0; });
  }
};

namespace {
template <typename Base>
class CScriptedStream : public Base {
 public:
  using TStream = CScriptedAudioDevices::TStream;
  struct TCalls {
    TAudioCall deviceFormat;
    TAudioCall setFormat;
    TAudioCall setCallback;
    TAudioCall start;
  };
  CScriptedStream(std::shared_ptr<TStream> state, std::function<TAudioStatus(TAudioCall)> failure, TCalls calls)
      : state(std::move(state)), failure(std::move(failure)), calls(calls) {}
  ~CScriptedStream() override { state->stop(); }

  TAudioStatus deviceFormat(TAudioStreamFormat& format) override {
    if (TAudioStatus status = failure(calls.deviceFormat)) return status;
    format = state->deviceFormat;
    return kAudioOk;
  }
  TAudioStatus setFormat(const TAudioStreamFormat& format) override {
    if (TAudioStatus status = failure(calls.setFormat)) return status;
    if (format.bytesPerFrame() == 0) return kAudioErrBadFormat;
    std::lock_guard lock(state->mutex);
    state->format = format;
    return kAudioOk;
  }
  TAudioStatus start() override {
    if (TAudioStatus status = failure(calls.start)) return status;
    std::lock_guard lock(state->mutex);
    state->started = true;
    return kAudioOk;
  }
  void stop() override { state->stop(); }

 protected:
  std::shared_ptr<TStream> state;
  std::function<TAudioStatus(TAudioCall)> failure;
  TCalls calls;
};

class CScriptedOutputStream final : public CScriptedStream<IAudioOutputStream> {
 public:
  using CScriptedStream::CScriptedStream;
  TAudioStatus setRenderCallback(TRender render) override {
    if (TAudioStatus status = failure(calls.setCallback)) return status;
    std::lock_guard lock(state->mutex);
    state->render = std::move(render);
    return kAudioOk;
  }
};

class CScriptedInputStream final : public CScriptedStream<IAudioInputStream> {
 public:
  using CScriptedStream::CScriptedStream;
  TAudioStatus setCaptureCallback(TCapture capture) override {
    if (TAudioStatus status = failure(calls.setCallback)) return status;
    std::lock_guard lock(state->mutex);
    state->capture = std::move(capture);
    return kAudioOk;
  }
};

void writeSample(std::byte* out, const TAudioStreamFormat& format, double value) {
  value = std::clamp(value, -1.0, 1.0);
  if (format.isFloat && format.bitsPerChannel == 32) {
    const float v = static_cast<float>(value);
    std::memcpy(out, &v, sizeof v);
  } else if (format.bitsPerChannel == 16) {
    const auto v = static_cast<int16_t>(std::lround(value * std::numeric_limits<int16_t>::max()));
    std::memcpy(out, &v, sizeof v);
  } else if (format.bitsPerChannel == 32) {
    const auto v = static_cast<int32_t>(std::llround(value * std::numeric_limits<int32_t>::max()));
    std::memcpy(out, &v, sizeof v);
  }
}
}  // namespace

CScriptedAudioDevices::TDevice CScriptedAudioDevices::output(TAudioDeviceId id, const std::string& name) {
  TDevice device;
  device.info.id = id;
  device.info.uid = "uid-" + std::to_string(id);
  device.info.name = name;
  device.info.transport = TAudioTransport::kBuiltIn;
  device.info.outputStreams = 1u;
  device.info.inputChannels = 0u;
  return device;
}

CScriptedAudioDevices::TDevice CScriptedAudioDevices::input(TAudioDeviceId id, const std::string& name, unsigned channels) {
  TDevice device = output(id, name);
  device.info.outputStreams = 0u;
  device.info.inputChannels = channels;
  device.inputFormat.channels = channels;
  return device;
}

void CScriptedAudioDevices::addDevice(TDevice device) {
  std::vector<TListener> toCall;
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    for (const auto& [key, listener] : listListeners_) toCall.push_back(listener);
  }
  for (const auto& listener : toCall) listener();
}

void CScriptedAudioDevices::removeDevice(TAudioDeviceId id) {
  std::vector<TListener> toCall;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [id](const TDevice& d) { return d.info.id == id; });
    for (const auto& [key, listener] : listListeners_) toCall.push_back(listener);
  }
  for (const auto& listener : toCall) listener();
}

void CScriptedAudioDevices::changeDefault(TAudioScope scope, TAudioDeviceId id) {
  std::vector<TListener> toCall;
  {
    std::lock_guard lock(mutex_);
    (scope == TAudioScope::kOutput ? defaultOutput_ : defaultInput_) = id;
    for (const auto& [key, entry] : listeners_) {
      if (entry.first == scope) toCall.push_back(entry.second);
    }
  }
  for (const auto& listener : toCall) listener();
}

void CScriptedAudioDevices::fail(TAudioCall call, TAudioStatus status) {
  std::lock_guard lock(mutex_);
  failures_[call] = status;
}

void CScriptedAudioDevices::clearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void CScriptedAudioDevices::setPermission(TAudioPermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void CScriptedAudioDevices::setSource(TAudioDeviceId id, TSource source) {
  std::lock_guard lock(mutex_);
  sources_[id] = std::move(source);
}

void CScriptedAudioDevices::endInputStreams(TAudioDeviceId id, TAudioStatus status) {
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) {
    std::lock_guard streamLock(stream->mutex);
    if (stream->scope == TAudioScope::kInput && stream->device == id && stream->started) stream->ended = status;
  }
}

void CScriptedAudioDevices::setCaptureFrames(TAudioDeviceId id, size_t frames) {
  std::lock_guard lock(mutex_);
  captureFrames_[id] = frames;
}

TAudioStatus CScriptedAudioDevices::failure(TAudioCall call) const {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(call);
  return found != failures_.end() ? found->second : kAudioOk;
}

const CScriptedAudioDevices::TDevice* CScriptedAudioDevices::find(TAudioDeviceId id) const {
  for (const auto& device : devices_) {
    if (device.info.id == id) return &device;
  }
  return nullptr;
}

void CScriptedAudioDevices::advance(std::chrono::milliseconds time) {
  std::vector<std::shared_ptr<TStream>> streams;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const std::shared_ptr<TStream>& s) { return s.use_count() == 1; });
    streams = streams_;
  }
  for (const auto& stream : streams) {
    TAudioStreamFormat format;
    IAudioOutputStream::TRender render;
    IAudioInputStream::TCapture capture;
    uint64_t first = 0;
    size_t due = 0;
    TAudioStatus ended = kAudioOk;
    bool reportEnd = false;
    {
      std::lock_guard lock(stream->mutex);
      if (!stream->started) continue;
      format = stream->format;
      stream->elapsed += time;
      const auto total = static_cast<uint64_t>(format.sampleRate * static_cast<double>(stream->elapsed.count()) / 1000.0);
      first = stream->frames;
      due = static_cast<size_t>(total - stream->frames);
      render = stream->render;
      capture = stream->capture;
      ended = stream->ended;
      reportEnd = ended != kAudioOk && !stream->endReported;
      if (ended != kAudioOk) stream->endReported = true;
      ++stream->active;
    }
    const size_t frameBytes = format.bytesPerFrame();
    size_t done = 0;
    if (stream->scope == TAudioScope::kOutput && render) {
      std::vector<std::byte> chunk(kRenderFrames * frameBytes);
      std::vector<std::byte> all;
      while (done < due) {
        const size_t frames = std::min(kRenderFrames, due - done);
        std::fill(chunk.begin(), chunk.end(), std::byte{0});
        if (render(chunk.data(), frames) != kAudioOk) std::fill(chunk.begin(), chunk.end(), std::byte{0});
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
        done += frames;
      }
      std::lock_guard lock(mutex_);
      auto& record = rendered_[stream->device];
      record.format = format;
      record.bytes.insert(record.bytes.end(), all.begin(), all.end());
    } else if (stream->scope == TAudioScope::kInput && capture && ended != kAudioOk) {
      if (reportEnd) capture(ended, nullptr, 0);
      done = due;
    } else if (stream->scope == TAudioScope::kInput && capture) {
      TSource source;
      size_t perCall = 0;
      TAudioStatus renderStatus = kAudioOk;
      {
        std::lock_guard lock(mutex_);
        auto found = sources_.find(stream->device);
        if (found != sources_.end()) source = found->second;
        const TDevice* device = find(stream->device);
        auto frames = captureFrames_.find(stream->device);
        perCall = frames != captureFrames_.end() ? frames->second : device != nullptr ? device->bufferFrames : kRenderFrames;
        auto failed = failures_.find(TAudioCall::kInputRender);
        if (failed != failures_.end()) renderStatus = failed->second;
      }
      std::vector<std::byte> block(perCall * frameBytes);
      const size_t sampleBytes = format.bitsPerChannel / 8;
      while (perCall != 0 && due - done >= perCall) {
        std::fill(block.begin(), block.end(), std::byte{0});
        for (size_t f = 0; source && f < perCall; ++f) {
          for (unsigned c = 0; c < format.channels; ++c) {
            writeSample(block.data() + f * frameBytes + c * sampleBytes, format, source(first + done + f, c));
          }
        }
        if (renderStatus != kAudioOk) {
          capture(renderStatus, nullptr, 0);
        } else {
          capture(kAudioOk, block.data(), perCall);
        }
        done += perCall;
      }
    }
    std::lock_guard lock(stream->mutex);
    stream->frames = first + done;
    --stream->active;
    stream->idle.notify_all();
  }
}

CScriptedAudioDevices::TRendered CScriptedAudioDevices::rendered(TAudioDeviceId id) const {
  std::lock_guard lock(mutex_);
  auto found = rendered_.find(id);
  return found != rendered_.end() ? found->second : TRendered{};
}

void CScriptedAudioDevices::clearRendered() {
  std::lock_guard lock(mutex_);
  rendered_.clear();
}

size_t CScriptedAudioDevices::startedStreams(TAudioScope scope) const {
  std::vector<std::shared_ptr<TStream>> streams;
  {
    std::lock_guard lock(mutex_);
    streams = streams_;
  }
  size_t count = 0;
  for (const auto& stream : streams) {
    if (stream.use_count() <= 2) continue;  // only this copy and the system's: the stream is gone
    std::lock_guard lock(stream->mutex);
    if (stream->scope == scope && stream->started) ++count;
  }
  return count;
}

std::vector<CScriptedAudioDevices::TSetCall> CScriptedAudioDevices::nominalRateCalls() const {
  std::lock_guard lock(mutex_);
  return nominalRateCalls_;
}

std::vector<CScriptedAudioDevices::TSetCall> CScriptedAudioDevices::volumeCalls() const {
  std::lock_guard lock(mutex_);
  return volumeCalls_;
}

std::vector<CScriptedAudioDevices::TSetCall> CScriptedAudioDevices::defaultCalls(TAudioScope scope) const {
  std::lock_guard lock(mutex_);
  return scope == TAudioScope::kOutput ? outputDefaultCalls_ : inputDefaultCalls_;
}

TAudioStatus CScriptedAudioDevices::listDevices(std::vector<TAudioDeviceInfo>& devices) {
  devices.clear();
  if (TAudioStatus status = failure(TAudioCall::kListDevices)) return status;
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_) devices.push_back(device.info);
  return kAudioOk;
}

TAudioStatus CScriptedAudioDevices::defaultDevice(TAudioScope scope, TAudioDeviceId& device) {
  device = kNoAudioDevice;
  if (TAudioStatus status =
          failure(scope == TAudioScope::kOutput ? TAudioCall::kDefaultOutput : TAudioCall::kDefaultInput)) {
    return status;
  }
  std::lock_guard lock(mutex_);
  device = scope == TAudioScope::kOutput ? defaultOutput_ : defaultInput_;
  return kAudioOk;
}

TAudioStatus CScriptedAudioDevices::setDefaultDevice(TAudioScope scope, TAudioDeviceId device) {
  {
    std::lock_guard lock(mutex_);
    (scope == TAudioScope::kOutput ? outputDefaultCalls_ : inputDefaultCalls_).push_back({device, 0});
  }
  if (TAudioStatus status =
          failure(scope == TAudioScope::kOutput ? TAudioCall::kSetDefaultOutput : TAudioCall::kSetDefaultInput)) {
    return status;
  }
  changeDefault(scope, device);
  return kAudioOk;
}

uint64_t CScriptedAudioDevices::addDefaultDeviceListener(TAudioScope scope, TListener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = nextListener_++;
  listeners_.emplace(id, std::make_pair(scope, std::move(listener)));
  return id;
}

void CScriptedAudioDevices::removeDefaultDeviceListener(uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
  listListeners_.erase(id);
}

uint64_t CScriptedAudioDevices::addDeviceListListener(TListener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = nextListener_++;
  listListeners_.emplace(id, std::move(listener));
  return id;
}

TAudioPermission CScriptedAudioDevices::inputPermission() {
  std::lock_guard lock(mutex_);
  return permission_;
}

TAudioStatus CScriptedAudioDevices::availableNominalRates(TAudioDeviceId device, std::vector<double>& rates) {
  rates.clear();
  if (TAudioStatus status = failure(TAudioCall::kAvailableRates)) return status;
  std::lock_guard lock(mutex_);
  const TDevice* found = find(device);
  if (found == nullptr) return kAudioErrNoDevice;
  rates = found->rates;
  return kAudioOk;
}

TAudioStatus CScriptedAudioDevices::setNominalRate(TAudioDeviceId device, double rate) {
  {
    std::lock_guard lock(mutex_);
    nominalRateCalls_.push_back({device, rate});
  }
  return failure(TAudioCall::kSetNominalRate);
}

TAudioStatus CScriptedAudioDevices::bufferFrameSize(TAudioDeviceId device, unsigned& frames) {
  frames = 0;
  if (TAudioStatus status = failure(TAudioCall::kBufferFrameSize)) return status;
  std::lock_guard lock(mutex_);
  const TDevice* found = find(device);
  if (found == nullptr) return kAudioErrNoDevice;
  frames = found->bufferFrames;
  return kAudioOk;
}

TAudioVolumeControl CScriptedAudioDevices::inputVolumeControl(TAudioDeviceId device) {
  std::lock_guard lock(mutex_);
  const TDevice* found = find(device);
  return found != nullptr ? found->volume : TAudioVolumeControl::kNone;
}

TAudioStatus CScriptedAudioDevices::setInputVolume(TAudioDeviceId device, float scalar) {
  {
    std::lock_guard lock(mutex_);
    volumeCalls_.push_back({device, scalar});
  }
  return failure(TAudioCall::kSetInputVolume);
}

std::shared_ptr<CScriptedAudioDevices::TStream> CScriptedAudioDevices::newStream(TAudioScope scope, TAudioDeviceId device) {
  std::lock_guard lock(mutex_);
  const TDevice* found = find(device);
  if (found == nullptr) return nullptr;
  auto state = std::make_shared<TStream>();
  state->scope = scope;
  state->device = device;
  state->deviceFormat = scope == TAudioScope::kOutput ? found->outputFormat : found->inputFormat;
  state->format = state->deviceFormat;
  streams_.push_back(state);
  return state;
}

TAudioStatus CScriptedAudioDevices::openOutput(TAudioDeviceId device, std::unique_ptr<IAudioOutputStream>& stream) {
  if (TAudioStatus status = failure(TAudioCall::kOpenOutput)) return status;
  auto state = newStream(TAudioScope::kOutput, device);
  if (!state) return kAudioErrNoDevice;
  stream = std::make_unique<CScriptedOutputStream>(
      state, [this](TAudioCall call) { return failure(call); },
      CScriptedOutputStream::TCalls{TAudioCall::kOutputDeviceFormat, TAudioCall::kOutputSetFormat,
                                    TAudioCall::kOutputSetRender, TAudioCall::kOutputStart});
  return kAudioOk;
}

TAudioStatus CScriptedAudioDevices::openInput(TAudioDeviceId device, std::unique_ptr<IAudioInputStream>& stream) {
  if (TAudioStatus status = failure(TAudioCall::kOpenInput)) return status;
  return makeInput(newStream(TAudioScope::kInput, device), stream);
}

TAudioStatus CScriptedAudioDevices::openSystemAudioInput(std::unique_ptr<IAudioInputStream>& stream) {
  if (TAudioStatus status = failure(TAudioCall::kOpenSystemAudio)) return status;
  TAudioDeviceId device = kNoAudioDevice;
  TAudioStreamFormat format;
  {
    std::lock_guard lock(mutex_);
    device = defaultOutput_;
    const TDevice* found = find(device);
    if (found == nullptr) return kAudioErrNoDevice;
    format = found->outputFormat;
  }
  auto state = newStream(TAudioScope::kInput, device);
  if (state) {
    std::lock_guard lock(state->mutex);
    state->deviceFormat = state->format = format;
  }
  return makeInput(std::move(state), stream);
}

TAudioStatus CScriptedAudioDevices::makeInput(std::shared_ptr<TStream> state, std::unique_ptr<IAudioInputStream>& stream) {
  if (!state) return kAudioErrNoDevice;
  stream = std::make_unique<CScriptedInputStream>(
      state, [this](TAudioCall call) { return failure(call); },
      CScriptedInputStream::TCalls{TAudioCall::kInputDeviceFormat, TAudioCall::kInputSetFormat,
                                   TAudioCall::kInputSetCapture, TAudioCall::kInputStart});
  return kAudioOk;
}
