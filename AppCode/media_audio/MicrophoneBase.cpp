#include "media_audio/MicrophoneBase.h"

#include "media_audio/AudioDeviceLog.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/MicrophoneManager.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kInt16FullScale = 32767.0;
constexpr int kLevelBits = 16;
// The level window holds a quarter second.
constexpr unsigned kLevelWindowDivisor = 4;
}  // namespace

bool CMicrophoneBase::setCodec(TAudioCodec codec) {
  std::lock_guard lock(settingsMutex_);
  codec_ = codec;
  return true;
}

TAudioCodec CMicrophoneBase::getCodec() const {
  std::lock_guard lock(settingsMutex_);
  return codec_;
}

bool CMicrophoneBase::setTargetStreamId(std::string id) {
  std::lock_guard lock(settingsMutex_);
  targetStreamId_ = std::move(id);
  return true;
}

std::string CMicrophoneBase::getTargetStreamId() const {
  std::lock_guard lock(settingsMutex_);
  return targetStreamId_;
}

TMicrophoneMode CMicrophoneBase::outputMode() const {
  std::lock_guard lock(settingsMutex_);
  return outputMode_;
}

bool CMicrophoneBase::initialize(TMicrophoneMode mode) {
  if (!initialised_) {
    {
      std::lock_guard lock(settingsMutex_);
      outputMode_ = mode;
    }
    if (!CAudioSettings::useEchoCanceller()) useEchoCanceller_ = false;
    if (IMicrophoneConsumer* consumer = consumer_.load()) consumer->microphoneInitialized(this, mode);
    initialised_ = true;
  }
  audioLog(TAudioLogLevel::kInfo, "Initializing Microphone: {}", logName(name()));
  return true;
}

bool CMicrophoneBase::pause(bool paused) {
  if (getVolume() < kMinUnpausedVolume) {
    paused_ = true;
    return true;
  }
  if (paused_ == paused) return false;
  paused_ = paused;
  return true;
}

std::wstring CMicrophoneBase::name() const { return CMicrophoneManager::getInstance()->getMicrophoneName(micIdx_); }

void CMicrophoneBase::handleCapturedAudio(std::pair<std::byte*, size_t> block) {
  const TMicrophoneMode mode = outputMode();
  if (!levelWindow_) {
    const size_t capacity = static_cast<size_t>(mode.bitsPerSample > 0 ? mode.bitsPerSample : 0) / 8 *
                            channelCount(mode) * rateFromIndex(mode.rateIndex) / kLevelWindowDivisor;
    levelWindow_ = IResizableBuffer::createUniqueResizableBuffer(capacity);
  }
  if (block.first == nullptr || block.second == 0 || paused_) return;
  levelWindow_->remove(block.second);
  levelWindow_->write(std::pair<const std::byte* const, size_t>(block.first, block.second));

  int activity = 0;
  const auto window = levelWindow_->constBufferDescr();
  if (mode.bitsPerSample == kLevelBits && window.second >= sizeof(int16_t)) {
    int16_t peak = 0;
    for (size_t i = 0; i + sizeof(int16_t) <= window.second; i += sizeof(int16_t)) {
      int16_t sample;
      std::memcpy(&sample, window.first + i, sizeof sample);
      if (sample > peak) peak = sample;
    }
    activity = static_cast<int>(std::ceil(peak / kInt16FullScale * kMaxActivity));
  }
  activity_ = activity;

  IMicrophoneConsumer* consumer = consumer_.load();
  if (activity >= static_cast<int>(silenceLevel_.load())) {
    silent_ = false;
    silenceTimerRunning_ = false;
  } else if (!silent_) {
    const auto now = std::chrono::steady_clock::now();
    if (!silenceTimerRunning_) {
      silenceStart_ = now;
      silenceTimerRunning_ = true;
    } else if (now - silenceStart_ > silenceTimeout_.load()) {
      silent_ = true;
      if (consumer != nullptr) consumer->sendSilencePacket(this);
    }
  }
  if (!silent_ && consumer != nullptr) {
    consumer->handleAudioBuffer(this, std::pair<const std::byte* const, size_t>(block.first, block.second), mode);
  }
}
