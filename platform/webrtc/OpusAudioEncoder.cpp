#include "webrtc/OpusAudioEncoder.h"

#include <opus/opus.h>

#include <cstring>

namespace webrtc {
namespace {
constexpr int kMaxPacketBytes = 1500;
constexpr int kBitrate = 32000;
}  // namespace

OpusAudioEncoder::OpusAudioEncoder(AudioConfig config) : config_(config) {
  if (config.channelCount < 1 || config.channelCount > 2) return;
  int error = OPUS_OK;
  encoder_ = opus_encoder_create(config.clockRate, config.channelCount, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK) {
    encoder_ = nullptr;
    return;
  }
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitrate));
}

OpusAudioEncoder::~OpusAudioEncoder() {
  if (encoder_) opus_encoder_destroy(encoder_);
}

void OpusAudioEncoder::process(MediaUnit&& unit, const Emit& emit) {
  auto* frame = std::get_if<AudioFrame>(&unit);
  if (!encoder_ || !frame || !frame->data) return;
  const auto& bytes = *frame->data;
  const std::size_t samples = bytes.size() / sizeof(std::int16_t);
  const std::size_t old = pending_.size();
  pending_.resize(old + samples);
  for (std::size_t i = 0; i < samples; ++i) {
    pending_[old + i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  const int frameSamples = config_.clockRate / (1000 / kFrameMs);
  const std::size_t block = static_cast<std::size_t>(frameSamples) * static_cast<std::size_t>(config_.channelCount);
  std::size_t used = 0;
  unsigned char packet[kMaxPacketBytes];
  while (pending_.size() - used >= block) {
    const opus_int32 size = opus_encode(encoder_, pending_.data() + used, frameSamples, packet, kMaxPacketBytes);
    used += block;
    const std::uint32_t timestamp = rtpTimestamp_;
    rtpTimestamp_ += kRtpClockRate / (1000 / kFrameMs);
    if (size <= 0) continue;
    EncodedFrame encoded;
    encoded.data.assign(packet, packet + size);
    encoded.rtpTimestamp = timestamp;
    emit(MediaUnit(std::move(encoded)));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void OpusPacketizer::process(MediaUnit&& unit, const Emit& emit) {
  auto* frame = std::get_if<EncodedFrame>(&unit);
  if (!frame || frame->data.empty()) return;
  RtpPayload payload;
  payload.data = std::move(frame->data);
  payload.rtpTimestamp = frame->rtpTimestamp;
  emit(MediaUnit(std::move(payload)));
}

}  // namespace webrtc
