// Chunk writer and reader throughput over a socket pair: one thread chunks queued messages and
// writes the chunks, another reads and reassembles them. Bytes are message payload bytes.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpcommon/propertysheet.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpscheduler.h"

namespace {

constexpr unsigned kMessageSize = 65536;
constexpr int kMessagesPerRound = 64;  // 4 MiB of payload per iteration

std::shared_ptr<IByteBuffer> Payload(unsigned size) {
  auto buffer = IByteBuffer::Create(size, nullptr);
  buffer->Memset(std::byte{0x5A}, size);
  return buffer;
}

// Applies a received Set Chunk Size to the reader and counts the payload of everything else.
class CountingSink : public IMessageSink, public std::enable_shared_from_this<CountingSink> {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override {
    if (message->getMessageType() == EMessageType::kMessageType_SetChunkSize) {
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize,
                       dynamic_cast<IRtmpMessage*>(message.get())->getChunkSize());
      reader->NotifyEvent(EEventId::kEventId_ChangeInChunkSize, "", sheet);
      return;
    }
    bytes.fetch_add(message->getMessageLength(), std::memory_order_relaxed);
  }
  RtmpChunkifier* reader = nullptr;
  std::atomic<std::uint64_t> bytes{0};
};

void BM_ChunkStreamSocketPair(benchmark::State& state) {
  NsCommon::LoggerCfg::setLogLevel(0);
  RegisterRtmpProtocols();
  const unsigned chunkSize = static_cast<unsigned>(state.range(0));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  auto scheduler = std::make_shared<RtmpScheduler>();
  auto writer = RtmpChunkifier::Create();
  writer->SetMessagePump(scheduler.get());
  auto reader = RtmpChunkifier::Create();
  auto sink = std::make_shared<CountingSink>();
  sink->reader = reader.get();
  reader->SetMessageSink(sink.get());

  const std::byte size[4] = {std::byte(chunkSize >> 24), std::byte(chunkSize >> 16), std::byte(chunkSize >> 8),
                             std::byte(chunkSize)};
  auto sizePayload = IByteBuffer::Create(4, nullptr);
  sizePayload->CopyFrom(size, 4);
  scheduler->EnqueueMessage(IRtmpMessage::Create(std::move(sizePayload), EMessageType::kMessageType_SetChunkSize, 0, 0),
                            0, EMessagePriority::kMessagePriority_Highest);

  std::atomic<bool> done{false};
  std::thread readerThread([&] {
    std::vector<std::byte> buffer(65536);
    while (true) {
      const ssize_t n = recv(fds[1], buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      auto bytes = IByteBuffer::Create(static_cast<unsigned>(n), nullptr);
      bytes->CopyFrom(buffer.data(), static_cast<unsigned>(n));
      reader->PushBytes(bytes);
    }
    done.store(true);
  });

  std::uint64_t expected = 0;
  unsigned timestamp = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerRound; ++i)
      scheduler->EnqueueMessage(IRtmpMessage::Create(Payload(kMessageSize), EMessageType::kMessageType_Video, 1,
                                                     timestamp += 40),
                                1, EMessagePriority::kMessagePriority_Low);
    expected += std::uint64_t{kMessageSize} * kMessagesPerRound;
    // Gathered like the transport's writer: chunks up to 16 KiB per write.
    std::vector<std::shared_ptr<IByteBuffer>> gathered;
    std::size_t pending = 0;
    std::vector<iovec> segments;
    auto flush = [&] {
      segments.clear();
      for (const auto& chunk : gathered)
        for (unsigned b = 0; b < chunk->NumContiguousBuffers(); ++b) {
          auto [data, length] = chunk->GetContiguousBuffer(b);
          segments.push_back({data, length});
        }
      // Completes short writes, as the transport does.
      std::size_t index = 0;
      while (index < segments.size()) {
        const ssize_t n = writev(fds[0], segments.data() + index, static_cast<int>(segments.size() - index));
        if (n <= 0) break;
        for (std::size_t left = static_cast<std::size_t>(n); left != 0 && index < segments.size();) {
          if (left >= segments[index].iov_len) {
            left -= segments[index].iov_len;
            ++index;
          } else {
            segments[index].iov_base = static_cast<char*>(segments[index].iov_base) + left;
            segments[index].iov_len -= left;
            left = 0;
          }
        }
      }
      gathered.clear();
      pending = 0;
    };
    while (auto chunk = writer->FetchBytes()) {
      pending += chunk->Size();
      gathered.push_back(std::move(chunk));
      if (pending >= 16384) flush();
    }
    flush();
    while (sink->bytes.load(std::memory_order_relaxed) < expected) std::this_thread::yield();
  }
  shutdown(fds[0], SHUT_WR);
  readerThread.join();
  close(fds[0]);
  close(fds[1]);
  state.SetBytesProcessed(static_cast<std::int64_t>(expected));
  state.counters["chunk_size"] = chunkSize;
}

BENCHMARK(BM_ChunkStreamSocketPair)->Arg(128)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
