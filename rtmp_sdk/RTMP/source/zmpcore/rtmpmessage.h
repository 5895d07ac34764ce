#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "zmpcore/imessage.h"

namespace zmp {

// An RTMP message: an 11-byte header record (type, length, time, stream id) and a payload.
class RtmpMessage final : public IRtmpMessage {
 public:
  RtmpMessage();

  std::shared_ptr<IByteBuffer> getBuffer() const override { return m_Payload; }
  unsigned getTransactionId() const override { return m_TransactionId; }
  void setTransactionId(unsigned id) override { m_TransactionId = id; }
  unsigned getMessageLength() const override;
  void setMessageLength(unsigned length) override;
  unsigned getMessageTime() const override;
  void setMessageTime(unsigned time) override;
  EMessageType getMessageType() const override;
  void setMessageType(EMessageType type) override;

  unsigned GetStreamId() const override;
  void SetStreamID(unsigned streamId) override;
  bool isVideoDecoderConfigRecord() const override;
  bool isAudioDecoderConfigRecord() const override;
  EMessagePriority getMessagePriority() const override { return m_Priority; }
  void setMessagePriority(EMessagePriority priority) override { m_Priority = priority; }
  unsigned getConsumedLength() const override { return m_ConsumedLength; }
  void setConsumedLength(unsigned consumed) override;
  unsigned getChunkSize() const override;
  std::unique_ptr<IRtmpMessage> Clone() const override;
  unsigned getCodecType() const override;

  void SetPayload(std::shared_ptr<IByteBuffer>&& payload) { m_Payload = std::move(payload); }

  // Codec codes: the four ASCII letters, most significant byte first.
  static constexpr unsigned kCodecH263 = 0x48323633;
  static constexpr unsigned kCodecVP6F = 0x56503646;
  static constexpr unsigned kCodecVP6A = 0x56503641;
  static constexpr unsigned kCodecH264 = 0x48323634;
  static constexpr unsigned kCodecMp3 = 0x2E6D7033;
  static constexpr unsigned kCodecNellymoser = 0x6E6D6F73;
  static constexpr unsigned kCodecAac = 0x6D703461;
  static constexpr unsigned kCodecSpeex = 0x73706578;

 private:
  unsigned ReadBigEndian24(unsigned offset) const;
  void WriteBigEndian24(unsigned offset, unsigned value);

  // The header record, read on every chunk: kept in the message itself.
  static constexpr unsigned kHeaderSize = 11;
  std::array<std::byte, kHeaderSize> m_Header{};
  std::shared_ptr<IByteBuffer> m_Payload;
  unsigned m_ConsumedLength = kNothingConsumed;
  unsigned m_TransactionId = 0;
  EMessagePriority m_Priority = EMessagePriority::kMessagePriority_Normal;
};

}  // namespace zmp
