#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/imessage.h"
#include "zmpcore/rtmpchunkcontext.h"

namespace zmp {

// Cuts outgoing messages into chunks, one chunk per call, keeping one chunk stream per
// (message stream, priority) and chunk stream 2 for protocol-control messages.
class RtmpOutChunkifier : public std::enable_shared_from_this<RtmpOutChunkifier> {
 public:
  using ContextKey = std::pair<unsigned, EMessagePriority>;
  static constexpr std::uint32_t kProtocolChunkStream = 2;
  static constexpr std::uint32_t kFirstChunkStream = 3;
  static constexpr std::uint32_t kChunkStreamLimit = 65600;
  static constexpr unsigned kAudioChunkSizeCap = 1024;
  // Chunk payloads from this size on are shared with the message rather than copied; below it
  // a copy costs less than another block in the write.
  static constexpr unsigned kMinSharedPayload = 256;

  static std::shared_ptr<RtmpOutChunkifier> Create(std::shared_ptr<IEventObserver> observer);
  ~RtmpOutChunkifier();

  // One chunk of `message`. `protocolMessageDone` is set when a protocol-control message was
  // written completely, `newChunkSize` when an audio message wants larger chunks than the chunk
  // size and than any size asked for before.
  std::shared_ptr<IByteBuffer> ChunkifyMessage(IMessage* message, bool& protocolMessageDone, unsigned& newChunkSize);
  std::shared_ptr<RtmpChunkContext> GetChunkContext(unsigned streamId, EMessagePriority priority);
  std::uint32_t CreateChunkStreamIdentifier() const;
  void EnqueDiscardStream(unsigned streamId);
  void RemoveStaleContexts();
  void AbortChunkContext(ContextKey key);

  std::uint32_t ChunkSize() const { return m_State->m_ChunkSize; }
  void SetChunkSize(std::uint32_t size) { m_State->m_ChunkSize = size; }

 private:
  explicit RtmpOutChunkifier(std::shared_ptr<IEventObserver> observer);

  // The header block and, mostly, one block of the payload.
  static constexpr unsigned kMaxSharedChunkBlocks = 2;

  std::map<ContextKey, std::shared_ptr<RtmpChunkContext>> m_Contexts;
  // The context of the last chunk outside chunk stream 2, owned by m_Contexts (cleared when it
  // leaves the map).
  RtmpChunkContext* m_LastContext = nullptr;
  ContextKey m_LastKey{};
  std::shared_ptr<RtmpChunkContext> m_ProtocolContext;
  std::shared_ptr<RtmpChunkState> m_State;
  // The largest chunk size asked for so far.
  unsigned m_RequestedChunkSize = 0;
  std::recursive_mutex m_Mutex;
  std::vector<unsigned> m_DiscardList;
  // Weak: the observer is the chunkifier that owns this object.
  std::weak_ptr<IEventObserver> m_Observer;
};

}  // namespace zmp
