#pragma once

// One RTMP message as it travels between the connector, the scheduler, the chunk stream and the
// interpreter, plus the sink that receives complete incoming messages of one message stream.

#include <cstdint>
#include <memory>

#include "zmpcommon/bytebuffer.h"

namespace zmp {

// The RTMP message type ids.
enum class EMessageType : std::uint32_t {
  kMessageType_SetChunkSize = 1,
  kMessageType_Abort = 2,
  kMessageType_Acknowledgement = 3,
  kMessageType_UserControl = 4,
  kMessageType_WindowAckSize = 5,
  kMessageType_SetPeerBandwidth = 6,
  kMessageType_Audio = 8,
  kMessageType_Video = 9,
  kMessageType_DataAmf3 = 15,
  kMessageType_SharedObjectAmf3 = 16,
  kMessageType_CommandAmf3 = 17,
  kMessageType_DataAmf0 = 18,
  kMessageType_SharedObjectAmf0 = 19,
  kMessageType_CommandAmf0 = 20,
};

// Types 1 to 6 are the protocol-control messages: the chunk stream and the protocol core handle
// them, and they travel on the protocol's own chunk stream.
inline bool IsProtocolControlMessage(EMessageType type) {
  return type >= EMessageType::kMessageType_SetChunkSize && type <= EMessageType::kMessageType_SetPeerBandwidth;
}

// Queue weights of the scheduler: the value is the share of the output a busy queue gets.
enum class EMessagePriority : std::int32_t {
  kMessagePriority_Low = 1,
  kMessagePriority_Normal = 10,
  kMessagePriority_High = 100,
  kMessagePriority_Highest = 1000,
};

class IMessage {
 public:
  virtual std::shared_ptr<IByteBuffer> getBuffer() const = 0;
  virtual unsigned getTransactionId() const = 0;
  virtual void setTransactionId(unsigned id) = 0;
  virtual unsigned getMessageLength() const = 0;
  virtual void setMessageLength(unsigned length) = 0;
  virtual unsigned getMessageTime() const = 0;
  virtual void setMessageTime(unsigned time) = 0;
  virtual EMessageType getMessageType() const = 0;
  virtual void setMessageType(EMessageType type) = 0;
  virtual ~IMessage() = default;
};

class IRtmpMessage : public IMessage {
 public:
  // Consumed length of a message of which no chunk has been written yet.
  static constexpr unsigned kNothingConsumed = 0xFFFFFFFFu;

  static std::unique_ptr<IRtmpMessage> Create(std::shared_ptr<IByteBuffer>&& payload, EMessageType type,
                                              unsigned streamId, unsigned timestamp);

  virtual unsigned GetStreamId() const = 0;
  virtual void SetStreamID(unsigned streamId) = 0;
  virtual bool isVideoDecoderConfigRecord() const = 0;
  virtual bool isAudioDecoderConfigRecord() const = 0;
  virtual EMessagePriority getMessagePriority() const = 0;
  virtual void setMessagePriority(EMessagePriority priority) = 0;
  virtual unsigned getConsumedLength() const = 0;
  virtual void setConsumedLength(unsigned consumed) = 0;
  virtual unsigned getChunkSize() const = 0;
  virtual std::unique_ptr<IRtmpMessage> Clone() const = 0;
  virtual unsigned getCodecType() const = 0;
};

class IMessageSink : public virtual IInterface {
 public:
  virtual void PushMessage(std::unique_ptr<IMessage> message) = 0;
};

}  // namespace zmp
