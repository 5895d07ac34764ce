#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

#include "zmpcommon/bytebuffer.h"

namespace zmp {

// Chunk type with its two bits in place in the first basic-header byte.
enum EChunkType : std::uint8_t {
  kChunkType_0 = 0x00,  // full message header
  kChunkType_1 = 0x40,  // same message stream
  kChunkType_2 = 0x80,  // same stream, length and type
  kChunkType_3 = 0xC0,  // nothing repeats but the chunk stream
};

// The basic header's first byte: the chunk type in the top two bits, below them the chunk
// stream id, or a marker that one or two more id bytes follow (ids from 64 on, little-endian).
inline constexpr std::uint8_t kChunkTypeMask = 0xC0;
inline constexpr std::uint8_t kChunkStreamIdMask = 0x3F;
inline constexpr std::uint8_t kChunkStreamIdMarker_OneByte = 0;
inline constexpr std::uint8_t kChunkStreamIdMarker_TwoBytes = 1;
inline constexpr std::uint32_t kChunkStreamIdBias = 64;
inline constexpr std::uint32_t kMaxOneByteChunkStreamId = kChunkStreamIdMask;
inline constexpr std::uint32_t kMaxTwoByteChunkStreamId = kChunkStreamIdBias + 0xFF;
inline constexpr unsigned kMaxBasicHeaderSize = 3;

// Message-header bytes of the four chunk types.
inline constexpr unsigned kMessageHeaderSize_Type0 = 11;
inline constexpr unsigned kMessageHeaderSize_Type1 = 7;
inline constexpr unsigned kMessageHeaderSize_Type2 = 3;
inline constexpr unsigned kMessageHeaderSize_Type3 = 0;

// Fields of a type 0 message header: 24-bit timestamp (or delta) and length big-endian, the
// type byte, then the 32-bit message stream id little-endian. Shorter headers are its prefixes.
inline constexpr unsigned kMessageHeaderTimestampOffset = 0;
inline constexpr unsigned kMessageHeaderLengthOffset = 3;
inline constexpr unsigned kMessageHeaderTypeOffset = 6;
inline constexpr unsigned kMessageHeaderStreamIdOffset = 7;
inline constexpr unsigned kExtendedTimestampSize = 4;

// Message-header bytes of a chunk type; any other value throws kExceptionCode_InvalidChunkType.
unsigned GetHeaderSize(unsigned chunkType);

// Copies `length` bytes of `source` from `offset` into `out`; past the end throws
// kExceptionCode_OutOfRange.
void CopyBufferBytes(const IByteBuffer& source, unsigned offset, void* out, unsigned length);

// Timestamp fields at or above this value are sent as 0xFFFFFF plus an extended timestamp.
inline constexpr std::uint32_t kExtendedTimestampMarker = 0xFFFFFF;

// The state of one chunk stream in one direction: the last message header (in the type 0
// layout), so that later chunks can leave out what repeats, and on input the message being
// assembled.
class RtmpChunkContext : public std::enable_shared_from_this<RtmpChunkContext> {
 public:
  static constexpr unsigned kSavedHeaderSize = kMessageHeaderSize_Type0;
  static constexpr std::uint32_t kNoChunkStream = 0xFFFFFFFFu;

  static std::shared_ptr<RtmpChunkContext> Create(std::uint32_t chunkStreamId);

  std::uint32_t ChunkStreamId() const { return m_ChunkStreamId; }
  void SetChunkStreamId(std::uint32_t id) { m_ChunkStreamId = id; }

  std::uint32_t GetSavedMessageStreamIdentifier() const;
  std::uint32_t GetSavedMessageLength() const;
  std::uint32_t GetSavedMessageType() const { return m_SavedHeader[kMessageHeaderTypeOffset]; }
  // The 24-bit timestamp field, or the extended timestamp when the field says so.
  std::uint32_t GetSavedMessageDelta() const;
  bool IsExtendedTimeStamp() const;
  void SetMessageStreamIdentifier(std::uint32_t streamId);
  void SetMessageLength(std::uint32_t length);
  void SetMessageType(std::uint32_t type) {
    m_SavedHeader[kMessageHeaderTypeOffset] = static_cast<std::uint8_t>(type);
  }
  void SetMessageDelta(std::uint32_t delta);
  void SetExtendedTimeStamp(std::uint32_t timestamp);

  std::uint8_t* SavedHeader() { return m_SavedHeader.data(); }
  const std::uint8_t* SavedHeader() const { return m_SavedHeader.data(); }
  std::uint8_t* ExtendedTimeStamp() { return m_ExtendedTimeStamp.data(); }
  const std::uint8_t* ExtendedTimeStamp() const { return m_ExtendedTimeStamp.data(); }

  // Output: the message being sent and the last one sent completely.
  std::uint32_t m_MessageTime = 0;
  std::uint32_t m_RunningTimestamp = 0;
  // Output: the saved timestamp field holds a delta that went out in a type 1 or 2 header. After
  // a type 0 header it holds an absolute time, which peers do not repeat for a type 3 header.
  bool m_DeltaSent = false;

  // Input: starts a message of `length` bytes with the saved type and stream id and the running
  // timestamp; throws kExceptionCode_OutOfMemory when the buffer cannot be had.
  void RecreateMessageBuffer(std::uint32_t length);
  std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> getMessageDetails() const {
    return {m_MessageType, m_MessageStreamId, m_MessageTimestamp};
  }
  std::shared_ptr<IByteBuffer> TakeMessageBuffer();
  std::byte* MessageData() const { return m_MessageData; }
  std::uint32_t MessageLength() const { return m_MessageLength; }
  void AbortMessage();

  std::uint32_t m_BytesReceived = 0;
  bool m_MessageInProgress = false;

 private:
  explicit RtmpChunkContext(std::uint32_t chunkStreamId) : m_ChunkStreamId(chunkStreamId) {}

  std::uint32_t m_ChunkStreamId;
  std::array<std::uint8_t, kSavedHeaderSize> m_SavedHeader{};
  std::array<std::uint8_t, kExtendedTimestampSize> m_ExtendedTimeStamp{};
  std::shared_ptr<IByteBuffer> m_MessageBuffer;
  std::byte* m_MessageData = nullptr;
  // Length of the message in progress, fixed when it starts: later headers on the stream cannot
  // make the reader write past its buffer.
  std::uint32_t m_MessageLength = 0;
  std::uint32_t m_MessageType = 0;
  std::uint32_t m_MessageStreamId = 0;
  std::uint32_t m_MessageTimestamp = 0;
};

// The chunk size of one direction and, on input, the reader's position in the chunk.
class RtmpChunkState : public std::enable_shared_from_this<RtmpChunkState> {
 public:
  static constexpr std::uint32_t kDefaultChunkSize = 128;

  static std::shared_ptr<RtmpChunkState> Create();

  // Writes the basic header of `chunkStreamId` with chunk type 0; returns its length (1 to
  // kMaxBasicHeaderSize).
  unsigned UpdateChunkControlData(std::uint32_t chunkStreamId);
  std::uint8_t* BasicHeader() { return m_BasicHeader.data(); }

  std::uint32_t m_ReaderState = 1;
  std::uint32_t m_ChunkSize = kDefaultChunkSize;
  std::uint32_t m_BytesDone = 0;
  std::uint32_t m_BytesRemaining = 0;

 private:
  RtmpChunkState() = default;

  std::array<std::uint8_t, kMaxBasicHeaderSize> m_BasicHeader{};
};

}  // namespace zmp
