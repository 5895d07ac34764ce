#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "zmpcore/imessage.h"
#include "zmpcore/rtmpchunkcontext.h"

namespace zmp {

// Reassembles incoming chunks into messages. The reader keeps its position across buffers, so
// chunks may arrive split or coalesced at any byte.
class RtmpInChunkifier : public std::enable_shared_from_this<RtmpInChunkifier> {
 public:
  using ContextKey = std::pair<unsigned, EMessagePriority>;
  // Longest message accepted from the peer.
  static constexpr std::uint32_t kMaxMessageLength = 10485760;
  // Bound on the bytes that unfinished messages of all chunk streams may announce together, so
  // that a peer cannot make the reader reserve memory for many huge messages it never sends.
  static constexpr std::uint64_t kMaxPendingBytes = 64ull * 1024 * 1024;

  static std::shared_ptr<RtmpInChunkifier> Create();

  // Runs the reader over `buffer` from `offset`, advancing it; returns as soon as a message is
  // complete, or null once the buffer is used up. Throws Exception with an EProtocolError code
  // when the peer's chunks cannot be followed.
  std::unique_ptr<IMessage> ProcessChunk(const std::shared_ptr<IByteBuffer>& buffer, unsigned& offset);
  std::shared_ptr<RtmpChunkContext> GetContextFromChunkIdentifier(unsigned chunkStreamId);

  std::uint32_t ChunkSize() const { return m_State->m_ChunkSize; }
  void SetChunkSize(std::uint32_t size) { m_State->m_ChunkSize = size; }
  // Drops the partly received message of a chunk stream (the peer aborted it).
  void AbortMessage(unsigned chunkStreamId);

 private:
  enum ReaderState : std::uint32_t {
    kStart = 1,
    kAfterChunk = 2,
    kBasicHeader = 3,
    kMessageHeader = 4,
    kExtendedTimestamp = 5,
    kPayload = 6,
  };

  RtmpInChunkifier() = default;
  // Runs the reader over the bytes [data + position, data + size) of one block, advancing
  // `position`; returns a message as soon as one is complete.
  std::unique_ptr<IMessage> ProcessBlock(const std::uint8_t* data, unsigned size, unsigned& position);
  // Copies what the current part of the chunk still needs from the block into `part` (which
  // receives its bytes from m_BytesDone on); true once the part is complete.
  bool FillPart(const std::uint8_t* data, unsigned size, unsigned& position, std::uint8_t* part);
  // Makes the context of `chunkStreamId` the current one.
  void EnterChunkStream(unsigned chunkStreamId);
  void StartMessage();
  std::unique_ptr<IMessage> FinishMessage();

  std::map<ContextKey, std::shared_ptr<RtmpChunkContext>> m_Contexts;
  std::shared_ptr<RtmpChunkState> m_State = RtmpChunkState::Create();
  std::shared_ptr<RtmpChunkContext> m_CurrentContext;
  unsigned m_CurrentChunkStreamId = 0;
  std::uint8_t m_ChunkType = 0;
  std::uint64_t m_PendingBytes = 0;
};

}  // namespace zmp
