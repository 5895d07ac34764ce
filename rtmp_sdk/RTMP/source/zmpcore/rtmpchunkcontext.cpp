#include "zmpcore/rtmpchunkcontext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zmpcommon/bytecopy.h"
#include "zmpcommon/exception.h"

namespace zmp {

unsigned GetHeaderSize(unsigned chunkType) {
  switch (chunkType) {
    case kChunkType_0: return kMessageHeaderSize_Type0;
    case kChunkType_1: return kMessageHeaderSize_Type1;
    case kChunkType_2: return kMessageHeaderSize_Type2;
    case kChunkType_3: return kMessageHeaderSize_Type3;
    default: throw Exception(kExceptionCode_InvalidChunkType);
  }
}

void CopyBufferBytes(const IByteBuffer& source, unsigned offset, void* out, unsigned length) {
  if (length == 0) return;
  if (offset > source.Size() || source.Size() - offset < length) throw Exception(kExceptionCode_OutOfRange);
  // Walks the blocks: received buffers are mostly one block, and this runs for every part of
  // every chunk.
  auto* to = static_cast<std::byte*>(out);
  const unsigned blocks = source.NumContiguousBuffers();
  for (unsigned i = 0; i < blocks && length != 0; ++i) {
    const auto [data, size] = source.GetContiguousBuffer(i);
    if (offset >= size) {
      offset -= size;
      continue;
    }
    const unsigned n = std::min(size - offset, length);
    NsCommon::CopyBytes(to, data + offset, n);
    to += n;
    length -= n;
    offset = 0;
  }
  if (length != 0) throw Exception(kExceptionCode_OutOfRange);
}

std::shared_ptr<RtmpChunkContext> RtmpChunkContext::Create(std::uint32_t chunkStreamId) {
  return std::shared_ptr<RtmpChunkContext>(new (std::nothrow) RtmpChunkContext(chunkStreamId));
}

namespace {

std::uint32_t ReadBigEndian24(const std::uint8_t* field) {
  return (static_cast<std::uint32_t>(field[0]) << 16) | (static_cast<std::uint32_t>(field[1]) << 8) | field[2];
}

void WriteBigEndian24(std::uint8_t* field, std::uint32_t value) {
  field[0] = static_cast<std::uint8_t>(value >> 16);
  field[1] = static_cast<std::uint8_t>(value >> 8);
  field[2] = static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint32_t RtmpChunkContext::GetSavedMessageStreamIdentifier() const {
  const std::uint8_t* field = m_SavedHeader.data() + kMessageHeaderStreamIdOffset;
  return static_cast<std::uint32_t>(field[0]) | (static_cast<std::uint32_t>(field[1]) << 8) |
         (static_cast<std::uint32_t>(field[2]) << 16) | (static_cast<std::uint32_t>(field[3]) << 24);
}

std::uint32_t RtmpChunkContext::GetSavedMessageLength() const {
  return ReadBigEndian24(m_SavedHeader.data() + kMessageHeaderLengthOffset);
}

bool RtmpChunkContext::IsExtendedTimeStamp() const {
  return ReadBigEndian24(m_SavedHeader.data() + kMessageHeaderTimestampOffset) == kExtendedTimestampMarker;
}

std::uint32_t RtmpChunkContext::GetSavedMessageDelta() const {
  if (IsExtendedTimeStamp()) {
    return (static_cast<std::uint32_t>(m_ExtendedTimeStamp[0]) << 24) |
           (static_cast<std::uint32_t>(m_ExtendedTimeStamp[1]) << 16) |
           (static_cast<std::uint32_t>(m_ExtendedTimeStamp[2]) << 8) | m_ExtendedTimeStamp[3];
  }
  return ReadBigEndian24(m_SavedHeader.data() + kMessageHeaderTimestampOffset);
}

void RtmpChunkContext::SetMessageStreamIdentifier(std::uint32_t streamId) {
  for (unsigned i = 0; i < sizeof(streamId); ++i) {
    m_SavedHeader[kMessageHeaderStreamIdOffset + i] = static_cast<std::uint8_t>(streamId >> (8 * i));
  }
}

void RtmpChunkContext::SetMessageLength(std::uint32_t length) {
  WriteBigEndian24(m_SavedHeader.data() + kMessageHeaderLengthOffset, length);
}

void RtmpChunkContext::SetMessageDelta(std::uint32_t delta) {
  const std::uint32_t field = delta < kExtendedTimestampMarker ? delta : kExtendedTimestampMarker;
  WriteBigEndian24(m_SavedHeader.data() + kMessageHeaderTimestampOffset, field);
  SetExtendedTimeStamp(delta >= kExtendedTimestampMarker ? delta : 0);
}

void RtmpChunkContext::SetExtendedTimeStamp(std::uint32_t timestamp) {
  for (unsigned i = 0; i < kExtendedTimestampSize; ++i) {
    m_ExtendedTimeStamp[i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
  }
}

void RtmpChunkContext::RecreateMessageBuffer(std::uint32_t length) {
  m_MessageBuffer.reset();
  m_MessageData = nullptr;
  if (length != 0) {
    std::byte* data = new (std::nothrow) std::byte[length];
    if (!data) throw Exception(kExceptionCode_OutOfMemory);
    m_MessageBuffer = IByteBuffer::Create(length, data);
    m_MessageData = data;
  }
  m_MessageLength = length;
  m_MessageType = GetSavedMessageType();
  m_MessageStreamId = GetSavedMessageStreamIdentifier();
  m_MessageTimestamp = m_RunningTimestamp;
}

std::shared_ptr<IByteBuffer> RtmpChunkContext::TakeMessageBuffer() {
  m_MessageData = nullptr;
  return std::move(m_MessageBuffer);
}

void RtmpChunkContext::AbortMessage() {
  m_MessageBuffer.reset();
  m_MessageData = nullptr;
  m_MessageLength = 0;
  m_BytesReceived = 0;
  m_MessageInProgress = false;
}

std::shared_ptr<RtmpChunkState> RtmpChunkState::Create() {
  return std::shared_ptr<RtmpChunkState>(new (std::nothrow) RtmpChunkState());
}

unsigned RtmpChunkState::UpdateChunkControlData(std::uint32_t chunkStreamId) {
  if (chunkStreamId <= kMaxOneByteChunkStreamId) {
    m_BasicHeader[0] = static_cast<std::uint8_t>(chunkStreamId);
    return 1;
  }
  const std::uint32_t rest = chunkStreamId - kChunkStreamIdBias;
  if (chunkStreamId > kMaxTwoByteChunkStreamId) {
    m_BasicHeader[0] = kChunkStreamIdMarker_TwoBytes;
    m_BasicHeader[1] = static_cast<std::uint8_t>(rest & 0xFF);
    m_BasicHeader[2] = static_cast<std::uint8_t>(rest >> 8);
    return 3;
  }
  m_BasicHeader[0] = kChunkStreamIdMarker_OneByte;
  m_BasicHeader[1] = static_cast<std::uint8_t>(rest);
  return 2;
}

}  // namespace zmp
