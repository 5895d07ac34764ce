#include "media_audio/Microphone.h"

#include "media_audio/AudioDeviceLog.h"

#include "app_services/MacPlatformUtils.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kCaptureThreadName = "captureThread";
constexpr unsigned kEchoCancellerBits = 16;
constexpr unsigned kFormatFlagsSignedPacked = 12;
constexpr int kDefaultRateIndex = 2;
constexpr int kDefaultBits = 16;
constexpr float kMaxScalar = 1.0f;
constexpr float kVolumeScale = 100.0f;
}  // namespace

CMicrophone::CMicrophone(unsigned micIdx, unsigned deviceId) : CMicrophoneBase(micIdx), deviceId_(deviceId) {}

CMicrophone::~CMicrophone() {
  stop();
  if (captureThread_.joinable()) captureThread_.join();
}

bool CMicrophone::initialize(TMicrophoneMode mode) {
  if (running_) return false;
  CMicrophoneBase::initialize(mode);
  return true;
}

int CMicrophone::getVolume() const { return CPlatformUtils::getSavedMicVolume(); }

bool CMicrophone::open() {
  if (!initialised() || running_) return true;
  chunkBytes_ = kChunkBytes;
  auto fail = [this](const std::string& text) {
    CAudioLog::write(TAudioLogLevel::kWarning, text);
    stop();
    return false;
  };
  auto system = IAudioDeviceSystem::get();
  if (!system) {
    audioLog(TAudioLogLevel::kWarning, "Failed to find Microphone capture");
    return false;
  }
  if (deviceId_ == kNoAudioDevice) {
    TAudioDeviceId device = kNoAudioDevice;
    system->defaultDevice(TAudioScope::kInput, device);
    deviceId_ = device;
  }
  const TAudioDeviceId device = deviceId_;
  if (useEchoCanceller()) {
    std::vector<double> rates;
    system->availableNominalRates(device, rates);
    audioLog(TAudioLogLevel::kInfo, "Available {} Sample Rates ", rates.size());
    for (double rate : rates) audioLog(TAudioLogLevel::kInfo, "Available Sample Rate value :{}", rate);
    system->setNominalRate(device, kEchoCancellerDeviceRate);
  }
  audioLog(TAudioLogLevel::kInfo, "Microphone: Using capture device: {}", device);
  if (system->openInput(device, stream_) != kAudioOk || !stream_) {
    stream_.reset();
    return fail("Microphone: Failed to set capture device");
  }
  if (TAudioStatus status = stream_->setCaptureCallback(
          [this](TAudioStatus s, const std::byte* data, size_t frames) { onCapture(s, data, frames); });
      status != kAudioOk) {
    return fail(fmt::format("Microphone: Failed to set capture callback: {}", status));
  }
  TAudioStreamFormat deviceFormat;
  if (stream_->deviceFormat(deviceFormat) != kAudioOk) return fail("Microphone: Failed to get capture format");
  audioLog(TAudioLogLevel::kInfo, "Microphone Capture device format: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}",
           static_cast<unsigned>(deviceFormat.sampleRate), deviceFormat.channels, deviceFormat.bitsPerChannel,
           deviceFormat.bytesPerFrame());

  const TMicrophoneMode mode = outputMode();
  const unsigned requestedRate = rateFromIndex(mode.rateIndex);
  if (requestedRate == 0) return fail("Microphone: Unable to create converter");
  TAudioStreamFormat capture;
  bool captureSet = false;
  if (useEchoCanceller()) {
    capture = {deviceFormat.sampleRate, 1, kEchoCancellerBits, false};
    audioLog(TAudioLogLevel::kInfo,
             "Microphone format for AEC: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}, formatFlags: {}",
             static_cast<unsigned>(capture.sampleRate), 1, kEchoCancellerBits, capture.bytesPerFrame(),
             kFormatFlagsSignedPacked);
    if (TAudioStatus status = stream_->setFormat(capture); status != kAudioOk) {
      audioLog(TAudioLogLevel::kInfo, "Microphone: Failed to set capture format for AEC: {}", status);
      setUseEchoCanceller(false);
    } else {
      audioLog(TAudioLogLevel::kInfo, "Microphone: Successfully set capture format for AEC: {}", 0);
      captureSet = true;
    }
  }
  if (!captureSet) {
    capture = {deviceFormat.sampleRate, channelCount(mode), static_cast<unsigned>(std::max(mode.bitsPerSample, 0)),
               false};
    audioLog(TAudioLogLevel::kInfo, "Microphone Requested capture format: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}",
             static_cast<unsigned>(capture.sampleRate), capture.channels, capture.bitsPerChannel, capture.bytesPerFrame());
    if (TAudioStatus status = stream_->setFormat(capture); status != kAudioOk) {
      return fail(fmt::format("Microphone: Failed to set capture format: {}", status));
    }
  }
  bytesPerFrame_ = capture.bytesPerFrame();
  rateRatio_ = static_cast<float>(capture.sampleRate / requestedRate);
  if (bytesPerFrame_ == 0) return fail("Microphone: Unable to create converter");

  unsigned frames = 0;
  if (system->bufferFrameSize(device, frames) != kAudioOk || frames == 0) {
    return fail("Microphone: Failed to determine capture buffer size");
  }
  bufferFrameSize_ = frames;
  audioLog(TAudioLogLevel::kInfo, "Microphone: Audio capture buffer size: {}", frames);

  audioLog(TAudioLogLevel::kInfo, "Microphone Capture output format: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}",
           requestedRate, capture.channels, capture.bitsPerChannel, capture.bytesPerFrame());
  const TAudioSampleType type = capture.bitsPerChannel == 32 ? sampleInt32
                                : capture.bitsPerChannel == 16 ? sampleInt16
                                                               : sampleInt8;
  converter_ = IAudioResampler::createResampler(type, packingInterleaved, static_cast<int>(capture.channels),
                                                static_cast<unsigned>(capture.sampleRate), requestedRate);
  if (!converter_) return fail("Microphone: Unable to create converter");

  if (useEchoCanceller()) {
    const auto rate = static_cast<unsigned>(capture.sampleRate);
    audioLog(TAudioLogLevel::kInfo, "Creating Echo canceller with in sampling freq {} hz", rate);
    auto canceller = IEchoCanceller::createEchoCanceller(sampleInt16, rate, 1, rate);
    std::lock_guard lock(queueMutex_);
    echoCanceller_ = std::move(canceller);
  }
  if (stream_->start() != kAudioOk) audioLog(TAudioLogLevel::kWarning, "Microphone: Failed to start capture");
  setVolume(getVolume());
  audioLog(TAudioLogLevel::kInfo, "Microphone: {}, Core Audio capture opened", logName(name()));
  return true;
}

bool CMicrophone::start() {
  if (initialised()) {
    stop();
  } else {
    initialize({kDefaultRateIndex, false, kDefaultBits});
  }
  if (!open()) return false;
  if (!stream_) return false;
  if (!useEchoCanceller()) {
    std::lock_guard lock(queueMutex_);
    echoCanceller_.reset();
  }
  stopRequested_ = false;
  running_ = true;
  captureThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), kCaptureThreadName);
    captureLoop();
    running_ = false;
  });
  audioLog(TAudioLogLevel::kInfo, "Starting Microphone: {}", logName(name()));
  return true;
}

bool CMicrophone::stop() {
  stopRequested_ = true;
  queued_.notify_all();
  audioLog(TAudioLogLevel::kInfo, "Microphone: {}, Closing Core Audio capture", logName(name()));
  // A consumer that stops us from the capture thread ends the loop; the thread is joined later.
  if (captureThread_.joinable() && captureThread_.get_id() == std::this_thread::get_id()) return true;
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  if (captureThread_.joinable()) captureThread_.join();
  running_ = false;
  converter_.reset();
  release();
  return true;
}

void CMicrophone::release() {
  std::lock_guard lock(queueMutex_);
  pending_.clear();
  freeBlocks_.clear();
  cancelledAudio_.clear();
  echoCanceller_.reset();
}

bool CMicrophone::setVolume(int volume) {
  CPlatformUtils::saveMicVolume(volume);
  const TAudioDeviceId device = deviceId_;
  if (device == kNoAudioDevice) {
    audioLog(TAudioLogLevel::kWarning, "Device unknown");
    return false;
  }
  const float requested = static_cast<float>(volume) / kVolumeScale;
  const float scalar = std::clamp(requested, 0.0f, kMaxScalar);
  if (scalar != requested) {
    audioLog(TAudioLogLevel::kWarning, "Tentative volume ({:5.2f}) was out of range; reset to {:5.2f}", requested, scalar);
  }
  auto system = IAudioDeviceSystem::get();
  const TAudioVolumeControl control = system ? system->inputVolumeControl(device) : TAudioVolumeControl::kNone;
  if (control == TAudioVolumeControl::kNone) {
    audioLog(TAudioLogLevel::kInfo, "The device {} does not have a volume to set", device);
    return false;
  }
  if (control == TAudioVolumeControl::kReadOnly) {
    audioLog(TAudioLogLevel::kInfo, "The volume of device {} cannot be set", device);
    return false;
  }
  if (system->setInputVolume(device, scalar) != kAudioOk) {
    audioLog(TAudioLogLevel::kInfo, "The device {} was unable to set volume", device);
    audioLog(TAudioLogLevel::kInfo, "Unable to set volume for device {}", device);
  }
  return true;
}

void CMicrophone::onCapture(TAudioStatus status, const std::byte* data, size_t frames) {
  if (status != kAudioOk) {
    audioLog(TAudioLogLevel::kWarning, "Capture problem: {}, frames: {}", status, frames);
    return;
  }
  if (data == nullptr || frames == 0) return;
  // Only the frames the device delivered, however large its buffer is.
  const size_t bytes = frames * bytesPerFrame_;
  {
    std::lock_guard lock(queueMutex_);
    if (echoCanceller_ && useEchoCanceller()) {
      const TAudioBlockView cleaned = echoCanceller_->handleCapturedAudio({data, bytes});
      if (cleaned.second != 0) cancelledAudio_.append(cleaned.first, cleaned.second);
      const size_t blockBytes = static_cast<size_t>(bufferFrameSize_) * bytesPerFrame_;
      while (blockBytes != 0 && cancelledAudio_.unread() >= blockBytes) {
        queueBytes(cancelledAudio_.data(), blockBytes);
        cancelledAudio_.consume(blockBytes);
      }
    } else {
      queueBytes(data, bytes);
    }
  }
  queued_.notify_all();
}

void CMicrophone::queueBytes(const std::byte* data, size_t bytes) {
  const size_t capacity = std::max<size_t>(static_cast<size_t>(bufferFrameSize_) * bytesPerFrame_, bytesPerFrame_);
  while (bytes != 0) {
    if (freeBlocks_.empty()) {
      TCaptureBlock block;
      block.data.reset(new std::byte[capacity]);
      block.capacity = capacity;
      pending_.push_back(std::move(block));
    } else {
      pending_.splice(pending_.end(), freeBlocks_, freeBlocks_.begin());
    }
    TCaptureBlock& block = pending_.back();
    block.size = std::min(bytes, block.capacity);
    block.consumed = 0;
    std::memcpy(block.data.get(), data, block.size);
    data += block.size;
    bytes -= block.size;
  }
}

size_t CMicrophone::queuedBytes() {
  std::lock_guard lock(queueMutex_);
  size_t total = 0;
  for (const auto& block : pending_) total += block.size - block.consumed;
  return total;
}

size_t CMicrophone::takeQueued(std::byte* out, size_t bytes) {
  std::lock_guard lock(queueMutex_);
  size_t taken = 0;
  while (taken < bytes && !pending_.empty()) {
    TCaptureBlock& block = pending_.front();
    const size_t n = std::min(block.size - block.consumed, bytes - taken);
    std::memcpy(out + taken, block.data.get() + block.consumed, n);
    block.consumed += n;
    taken += n;
    if (block.consumed == block.size) freeBlocks_.splice(freeBlocks_.begin(), pending_, pending_.begin());
  }
  return taken;
}

void CMicrophone::captureLoop() {
  const size_t chunk = static_cast<size_t>(chunkBytes_);
  const double threshold = chunk * static_cast<double>(rateRatio_) + kThresholdMarginBytes;
  // Input for one chunk of output, in whole frames.
  size_t inputBytes = static_cast<size_t>(chunk * static_cast<double>(rateRatio_));
  inputBytes -= inputBytes % bytesPerFrame_;
  if (inputBytes == 0) inputBytes = bytesPerFrame_;
  std::vector<std::byte> input(inputBytes);
  CBuffer<std::byte> converted(0);
  CBuffer<std::byte> ready(0);
  std::vector<std::byte> work(chunk);
  while (!stopRequested_) {
    {
      std::unique_lock lock(queueMutex_);
      queued_.wait_for(lock, kPollInterval, [&] {
        if (stopRequested_) return true;
        size_t total = 0;
        for (const auto& block : pending_) total += block.size - block.consumed;
        return static_cast<double>(total) >= threshold;
      });
    }
    if (stopRequested_) break;
    if (static_cast<double>(queuedBytes()) < threshold) continue;
    const size_t taken = takeQueued(input.data(), input.size());
    if (taken == 0 || !converter_->manipulate({input.data(), taken}, &converted)) continue;
    ready.append(converted.data(), converted.unread());
    while (ready.unread() >= chunk && !stopRequested_) {
      std::memcpy(work.data(), ready.data(), chunk);
      ready.consume(chunk);
      handleCapturedAudio({work.data(), chunk});
    }
  }
}
