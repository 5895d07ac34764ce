#include "zmpcore/rtmpmessage.h"

#include <cstddef>

#include "zmpcommon/exception.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace {
constexpr unsigned kTypeOffset = 0;
constexpr unsigned kLengthOffset = 1;
constexpr unsigned kTimeOffset = 4;
constexpr unsigned kStreamIdOffset = 8;

// The first payload byte of a media message: the video codec id in its low four bits, the audio
// format in its high four.
constexpr unsigned kVideoCodecMask = 0x0F;
constexpr unsigned kAudioFormatShift = 4;
enum VideoCodecId : unsigned {
  kVideoCodec_H263 = 2,
  kVideoCodec_VP6 = 4,
  kVideoCodec_VP6Alpha = 5,
  kVideoCodec_H264 = 7,
};
enum AudioFormat : unsigned {
  kAudioFormat_Mp3 = 2,
  kAudioFormat_Nellymoser16k = 4,
  kAudioFormat_Nellymoser8k = 5,
  kAudioFormat_Nellymoser = 6,
  kAudioFormat_Aac = 10,
  kAudioFormat_Speex = 11,
};
// H.264 and AAC messages carry a packet type in their second byte; 0 is the decoder
// configuration. An H.264 one has a 3-byte composition time behind it.
constexpr unsigned kPacketTypeOffset = 1;
constexpr unsigned kPacketType_Config = 0;
constexpr unsigned kMinH264ConfigSize = 5;
constexpr unsigned kMinAacConfigSize = 2;

unsigned ByteAt(const IByteBuffer& buffer, unsigned index) {
  return std::to_integer<unsigned>(buffer[index]);
}
}  // namespace

std::unique_ptr<IRtmpMessage> IRtmpMessage::Create(std::shared_ptr<IByteBuffer>&& payload, EMessageType type,
                                                   unsigned streamId, unsigned timestamp) {
  auto message = std::make_unique<RtmpMessage>();
  message->setMessageType(type);
  message->SetStreamID(streamId);
  message->setMessageLength(payload ? payload->Size() : 0);
  message->setMessageTime(timestamp);
  message->SetPayload(std::move(payload));
  payload.reset();
  return message;
}

RtmpMessage::RtmpMessage() = default;

unsigned RtmpMessage::ReadBigEndian24(unsigned offset) const {
  return (std::to_integer<unsigned>(m_Header[offset]) << 16) | (std::to_integer<unsigned>(m_Header[offset + 1]) << 8) |
         std::to_integer<unsigned>(m_Header[offset + 2]);
}

void RtmpMessage::WriteBigEndian24(unsigned offset, unsigned value) {
  m_Header[offset] = static_cast<std::byte>((value >> 16) & 0xFF);
  m_Header[offset + 1] = static_cast<std::byte>((value >> 8) & 0xFF);
  m_Header[offset + 2] = static_cast<std::byte>(value & 0xFF);
}

unsigned RtmpMessage::getMessageLength() const { return ReadBigEndian24(kLengthOffset); }

void RtmpMessage::setMessageLength(unsigned length) { WriteBigEndian24(kLengthOffset, length); }

unsigned RtmpMessage::getMessageTime() const {
  unsigned time = 0;
  for (unsigned i = 0; i < 4; ++i) time |= std::to_integer<unsigned>(m_Header[kTimeOffset + i]) << (8 * i);
  return time;
}

void RtmpMessage::setMessageTime(unsigned time) {
  for (unsigned i = 0; i < 4; ++i) m_Header[kTimeOffset + i] = static_cast<std::byte>((time >> (8 * i)) & 0xFF);
}

EMessageType RtmpMessage::getMessageType() const {
  return static_cast<EMessageType>(std::to_integer<unsigned>(m_Header[kTypeOffset]));
}

void RtmpMessage::setMessageType(EMessageType type) {
  m_Header[kTypeOffset] = static_cast<std::byte>(static_cast<unsigned>(type) & 0xFF);
}

unsigned RtmpMessage::GetStreamId() const { return ReadBigEndian24(kStreamIdOffset); }

void RtmpMessage::SetStreamID(unsigned streamId) { WriteBigEndian24(kStreamIdOffset, streamId); }

void RtmpMessage::setConsumedLength(unsigned consumed) {
  ZMP_ASSERT(consumed <= getMessageLength());
  m_ConsumedLength = consumed;
}

unsigned RtmpMessage::getChunkSize() const {
  if (!m_Payload) throw Exception(kExceptionCode_OutOfRange);
  unsigned size = 0;
  for (unsigned i = 0; i < 4; ++i) size = (size << 8) | ByteAt(*m_Payload, i);
  return size;
}

unsigned RtmpMessage::getCodecType() const {
  if (!m_Payload || m_Payload->Size() == 0) return 0;
  const unsigned first = ByteAt(*m_Payload, 0);
  switch (getMessageType()) {
    case EMessageType::kMessageType_Video:
      switch (first & kVideoCodecMask) {
        case kVideoCodec_H263: return kCodecH263;
        case kVideoCodec_VP6: return kCodecVP6F;
        case kVideoCodec_VP6Alpha: return kCodecVP6A;
        case kVideoCodec_H264: return kCodecH264;
        default: return 0;
      }
    case EMessageType::kMessageType_Audio:
      switch (first >> kAudioFormatShift) {
        case kAudioFormat_Mp3: return kCodecMp3;
        case kAudioFormat_Nellymoser16k:
        case kAudioFormat_Nellymoser8k:
        case kAudioFormat_Nellymoser: return kCodecNellymoser;
        case kAudioFormat_Aac: return kCodecAac;
        case kAudioFormat_Speex: return kCodecSpeex;
        default: return 0;
      }
    default:
      return 0;
  }
}

bool RtmpMessage::isVideoDecoderConfigRecord() const {
  return getMessageType() == EMessageType::kMessageType_Video && m_Payload &&
         m_Payload->Size() >= kMinH264ConfigSize && getCodecType() == kCodecH264 &&
         ByteAt(*m_Payload, kPacketTypeOffset) == kPacketType_Config;
}

bool RtmpMessage::isAudioDecoderConfigRecord() const {
  return getMessageType() == EMessageType::kMessageType_Audio && m_Payload &&
         m_Payload->Size() >= kMinAacConfigSize && getCodecType() == kCodecAac &&
         ByteAt(*m_Payload, kPacketTypeOffset) == kPacketType_Config;
}

std::unique_ptr<IRtmpMessage> RtmpMessage::Clone() const {
  std::shared_ptr<IByteBuffer> payload;
  if (getMessageLength() != 0 && m_Payload) payload = m_Payload->clone();
  return IRtmpMessage::Create(std::move(payload), getMessageType(), GetStreamId(), getMessageTime());
}

}  // namespace zmp
