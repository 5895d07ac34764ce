// The stream side of the output player: conversion, buffering, latency control and mixing.
#include "media_audio/CoreAudioPlayer.h"

#include "media_audio/AudioDeviceLog.h"

#include "bridge_media/AudioPacket.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr double kMillisecondsPerSecond = 1000.0;
}  // namespace

std::atomic<int64_t> CoreAudioPlayer::framesAlreadyWritten{0};

bool CoreAudioPlayer::setInitialBufferDuration(milliseconds duration) {
  std::lock_guard lock(consumeLock_);
  initialBufferDuration_ = duration;
  return true;
}

CoreAudioPlayer::milliseconds CoreAudioPlayer::getInitialBufferDuration() {
  std::lock_guard lock(consumeLock_);
  return initialBufferDuration_;
}

void CoreAudioPlayer::setLiveMode(bool live) { liveMode_ = live; }
bool CoreAudioPlayer::getLiveMode() { return liveMode_; }
void CoreAudioPlayer::setNativeStreamMode(bool native) { nativeStreamMode_ = native; }

bool CoreAudioPlayer::setPlaybackRate(double rate) {
  std::lock_guard lock(consumeLock_);
  if (!(rate > 0) || rate == playbackRate_) return false;
  playbackRate_ = rate;
  return true;
}

double CoreAudioPlayer::getPlaybackRate() {
  std::lock_guard lock(consumeLock_);
  return playbackRate_;
}

unsigned CoreAudioPlayer::getSampleRate() { return sampleRate_; }
unsigned CoreAudioPlayer::getBitsPerSample() { return bitsPerSample_; }
unsigned CoreAudioPlayer::getChannelCount() { return channelCount_; }

TAudioSampleType CoreAudioPlayer::audioSampleType() {
  switch (bitsPerSample_) {
    case 32: return sampleInt32;
    case 16: return sampleInt16;
    default: return sampleInt8;
  }
}

CoreAudioPlayer::milliseconds CoreAudioPlayer::bufferedDuration() { return milliseconds(0); }

CoreAudioPlayer::milliseconds CoreAudioPlayer::bufferedDuration(TStreamId stream) {
  std::lock_guard lock(bufferLock_);
  auto found = streamBuffers_.find(stream);
  if (found == streamBuffers_.end() || bytesPerFrame_ == 0 || sampleRate_ == 0) return milliseconds(0);
  const size_t frames = found->second.unread() / bytesPerFrame_;
  return milliseconds(std::llround(static_cast<double>(frames) * kMillisecondsPerSecond / sampleRate_));
}

CoreAudioPlayer::milliseconds CoreAudioPlayer::totalPruned(TStreamId stream) {
  std::lock_guard lock(bufferLock_);
  auto found = prunedTotals_.find(stream);
  return found != prunedTotals_.end() ? found->second : milliseconds(0);
}

void CoreAudioPlayer::clearBufferedAudio(TStreamId stream) {
  std::lock_guard lock(bufferLock_);
  auto found = streamBuffers_.find(stream);
  if (found != streamBuffers_.end()) found->second.consume(found->second.unread());
}

unsigned CoreAudioPlayer::getVolume() { return volume_; }

void CoreAudioPlayer::setVolume(unsigned volume) {
  if (!deviceOpen_) return;
  volume_ = volume;
  if (liveMode_) pause(volume == 0);
}

bool CoreAudioPlayer::pause(bool paused) {
  if (!deviceOpen_) return false;
  paused_ = paused;
  return true;
}

void CoreAudioPlayer::setNonVoipStream(TStreamId stream) { nonVoipStream_ = stream; }
bool CoreAudioPlayer::isSampleTypeAgnostic() { return true; }

bool CoreAudioPlayer::setOfflinePlaybackMode(bool offline) {
  offlinePlaybackMode_ = offline;
  offlinePlaybackModeSet_ = true;
  return true;
}

void CoreAudioPlayer::stopRequested() { stopRequested_ = true; }

void CoreAudioPlayer::removeStream(TStreamId stream) {
  std::scoped_lock lock(consumeLock_, bufferLock_);
  streamBuffers_.erase(stream);
  resamplers_.erase(stream);
  latencyTargets_.erase(stream);
  underflowFlags_.erase(stream);
  risingFlags_.erase(stream);
}

size_t CoreAudioPlayer::streamCount() {
  std::scoped_lock lock(consumeLock_, bufferLock_);
  return std::max(streamBuffers_.size(), resamplers_.size());
}

bool CoreAudioPlayer::consumeAudioPacket(TStreamId stream, milliseconds, const IAudioPacket* packet) {
  if (!deviceOpen_ || stopped_ || packet == nullptr) return false;
  // A rate or channel count no decoder produces would make the conversion allocate without bound.
  if (packet->rate() < kMinPacketRate || packet->rate() > kMaxPacketRate || packet->channels() > kMaxPacketChannels) {
    return false;
  }
  if (volume_ == 0 && !liveMode_) {
    if (paused_) {
      std::lock_guard lock(bufferLock_);
      streamBuffers_.clear();
    }
    return false;
  }
  std::lock_guard lock(consumeLock_);
  if (!latencyTargets_.contains(stream)) {
    latencyTargets_[stream] = baseLatency_;
    underflowFlags_[stream] = false;
    risingFlags_[stream] = false;
  }
  if (liveMode_) updateUnderflow(stream);
  chooseConversion(stream, *packet);

  const std::byte* data = packet->audioData();
  size_t size = data != nullptr ? packet->size() : 0;
  // Whole frames only: a partial one would shift every later sample of the stream.
  const size_t frameBytes = bytesPerSample(packet->sampleType()) * packet->channels();
  size = frameBytes != 0 && isKnownSampleType(packet->sampleType()) ? size - size % frameBytes : 0;
  auto conversion = resamplers_.find(stream);
  if (conversion != resamplers_.end()) {
    TStreamConversion& c = *conversion->second;
    TAudioBlockView block{data, size};
    bool produced = true;
    if (c.reformatter) {
      produced = c.reformatter->manipulate(block, &c.reformatted);
      block = {c.reformatted.data(), c.reformatted.unread()};
    }
    if (produced && c.resampler) {
      produced = c.resampler->manipulate(block, &c.resampled);
      block = {c.resampled.data(), c.resampled.unread()};
    }
    if (produced) appendToStream(stream, block.first, block.second);
  } else {
    appendToStream(stream, data, size);
  }

  if (skipNextPrune_.exchange(false)) return true;
  controlLatency(stream);
  return true;
}

void CoreAudioPlayer::chooseConversion(TStreamId stream, const IAudioPacket& packet) {
  const auto targetRate = static_cast<unsigned>(static_cast<double>(sampleRate_) / playbackRate_);
  const TAudioSampleType ownType = audioSampleType();
  const bool formatDiffers =
      packet.sampleType() != ownType || packet.channels() != static_cast<unsigned>(channelCount_);
  auto existing = resamplers_.find(stream);
  if (packet.rate() == targetRate && !formatDiffers) {
    if (existing != resamplers_.end()) resamplers_.erase(existing);
    return;
  }
  const TAudioDescr input{packet.sampleType(), packet.rate(), static_cast<int>(packet.channels())};
  if (existing != resamplers_.end() && existing->second->input.sampleType == input.sampleType &&
      existing->second->input.rate == input.rate && existing->second->input.channels == input.channels) {
    return;
  }
  audioLog(TAudioLogLevel::kInfo,
           "Creating resampler: Rate:{}->{}, channels:{}->{}, sampleType:{}->{} for streamId:{}", packet.rate(),
           targetRate, packet.channels(), channelCount_, static_cast<int>(packet.sampleType()),
           static_cast<int>(ownType), stream);
  // A packet of another sample type or channel count is brought to the source format first, so
  // that the mixer reads it as such.
  auto conversion = std::make_unique<TStreamConversion>();
  conversion->input = input;
  if (formatDiffers) {
    conversion->reformatter = IAudioReformatter::createReformatter(packet.sampleType(), static_cast<int>(packet.channels()),
                                                                  ownType, static_cast<int>(channelCount_));
  }
  if (packet.rate() != targetRate && packet.rate() != 0 && targetRate != 0) {
    conversion->resampler = IAudioResampler::createResampler(ownType, packingInterleaved,
                                                            static_cast<int>(channelCount_), packet.rate(), targetRate);
  }
  resamplers_[stream] = std::move(conversion);
}

void CoreAudioPlayer::appendToStream(TStreamId stream, const std::byte* data, size_t size) {
  std::lock_guard lock(bufferLock_);
  auto found = streamBuffers_.find(stream);
  if (found == streamBuffers_.end()) {
    size_t silence = bytesPerSecond_ / 2;
    if (bytesPerFrame_ != 0) silence -= silence % bytesPerFrame_;
    found = streamBuffers_.try_emplace(stream, silence).first;
  }
  if (size != 0) found->second.append(data, size);
}

CoreAudioPlayer::milliseconds CoreAudioPlayer::bufferedMilliseconds(const CBuffer<std::byte>& buffer) const {
  return bytesPerSecond_ != 0 ? milliseconds(static_cast<int64_t>(buffer.unread() * 1000 / bytesPerSecond_))
                              : milliseconds(0);
}

void CoreAudioPlayer::updateUnderflow(TStreamId stream) {
  std::lock_guard lock(bufferLock_);
  auto found = streamBuffers_.find(stream);
  if (found == streamBuffers_.end()) return;
  underflowFlags_[stream] = bufferedMilliseconds(found->second) <= kUnderflowLevel;
}

void CoreAudioPlayer::controlLatency(TStreamId stream) {
  if (!liveMode_) return;
  milliseconds& target = latencyTargets_[stream];
  bool& rising = risingFlags_[stream];
  if (underflowFlags_[stream]) {
    rising = true;
    target = baseLatency_;
  }
  if (rising) {
    if (target < baseLatency_ + kRaiseSpan) {
      target += kRaiseStep;
    } else {
      rising = false;
    }
  } else if (target > baseLatency_) {
    target -= kDecayStep;
  }
  std::lock_guard lock(bufferLock_);
  auto found = streamBuffers_.find(stream);
  if (found == streamBuffers_.end()) return;
  const milliseconds excess = bufferedMilliseconds(found->second) - target;
  if (excess.count() <= 0) return;
  auto bytes = static_cast<size_t>(static_cast<double>(bytesPerSecond_) * static_cast<double>(excess.count()) /
                                   kMillisecondsPerSecond);
  if (bytesPerFrame_ != 0) bytes -= bytes % bytesPerFrame_;
  prunedTotals_[stream] += excess;
  found->second.consume(bytes);
}

namespace {
template <typename T>
T saturatingAdd(T a, T b) {
  using Wide = int64_t;
  const Wide sum = static_cast<Wide>(a) + static_cast<Wide>(b);
  return static_cast<T>(std::clamp<Wide>(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}
}  // namespace

template <typename T>
size_t CoreAudioPlayer::mix(T* out, size_t samples) {
  size_t count = samples;
  bool any = false;
  for (const auto& [id, buffer] : streamBuffers_) {
    const size_t unread = buffer.unread() / sizeof(T);
    if (unread < kMinMixSamples) continue;
    any = true;
    count = std::min(count, unread);
  }
  if (!any || count == 0) return 0;
  for (auto& [id, buffer] : streamBuffers_) {
    if (buffer.unread() / sizeof(T) < kMinMixSamples) continue;
    const std::byte* source = buffer.data();
    for (size_t i = 0; i < count; ++i) {
      T sample;
      std::memcpy(&sample, source + i * sizeof(T), sizeof(T));
      out[i] = saturatingAdd(out[i], sample);
    }
    buffer.consume(count * sizeof(T));
  }
  return count * sizeof(T);
}

size_t CoreAudioPlayer::getPlayableData(std::byte* buffer, size_t byteCount) {
  std::memset(buffer, 0, byteCount);
  if (paused_) return 0;
  std::lock_guard lock(bufferLock_);
  if (streamBuffers_.empty()) return 0;
  switch (audioSampleType()) {
    case sampleInt16: {
      auto* out = reinterpret_cast<int16_t*>(buffer);
      return mix(out, byteCount / sizeof(int16_t));
    }
    case sampleInt32: {
      auto* out = reinterpret_cast<int32_t*>(buffer);
      return mix(out, byteCount / sizeof(int32_t));
    }
    default: return 0;
  }
}
