// The chunk reader by itself beside librtmp's RTMP_ReadPacket: a feeding thread writes one
// prepared chunk stream (64 video messages of 64 KiB, at 128 B, 4 KiB or 64 KiB chunks) over
// and over into a socket pair; the reader under test receives it and reassembles the
// messages. Ours receives each read into a block of its own and pushes it through the
// chunkifier, as the transport does; librtmp reads through its own socket buffer. Either side
// copies each payload byte once in user space, from what was received into the message. Bytes
// are message payload bytes. At the end our MB/s, librtmp's and the ratio of our time over
// theirs (medians of interleaved repetitions) are printed per chunk size (below 1: ours is faster).

#include <benchmark/benchmark.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pairedratios.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/propertysheet.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/rtmpchunkifier.h"

using namespace zmp;

namespace {

constexpr std::uint32_t kMessageSize = 65536;
constexpr int kMessagesPerRound = 64;  // 4 MiB of payload per iteration
constexpr std::uint8_t kChunkStreamId = 6;
constexpr std::uint8_t kVideoType = 9;
constexpr std::uint8_t kChunkType3 = 0xC0;
constexpr std::size_t kReceiveSize = 65536;
constexpr std::size_t kFeedWriteSize = 16384;

// One round of messages as chunks: each message opens with a full header, its further chunks
// carry only the basic header.
std::vector<std::uint8_t> chunkStream(std::uint32_t chunkSize) {
  std::vector<std::uint8_t> out;
  for (int m = 0; m < kMessagesPerRound; ++m) {
    const std::uint32_t timestamp = static_cast<std::uint32_t>(m) * 40;
    const std::uint8_t header[] = {kChunkStreamId,
                                   static_cast<std::uint8_t>(timestamp >> 16),
                                   static_cast<std::uint8_t>(timestamp >> 8),
                                   static_cast<std::uint8_t>(timestamp),
                                   static_cast<std::uint8_t>(kMessageSize >> 16),
                                   static_cast<std::uint8_t>(kMessageSize >> 8),
                                   static_cast<std::uint8_t>(kMessageSize),
                                   kVideoType,
                                   1,
                                   0,
                                   0,
                                   0};
    out.insert(out.end(), std::begin(header), std::end(header));
    for (std::uint32_t sent = 0; sent < kMessageSize;) {
      if (sent != 0) out.push_back(kChunkType3 | kChunkStreamId);
      const std::uint32_t n = std::min(chunkSize, kMessageSize - sent);
      out.insert(out.end(), n, static_cast<std::uint8_t>(m));
      sent += n;
    }
  }
  return out;
}

// A socket pair with a thread writing the stream into it until stopped.
class Feed {
 public:
  explicit Feed(std::uint32_t chunkSize) : m_Stream(chunkStream(chunkSize)) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_Fds) != 0) {
      m_Fds[0] = m_Fds[1] = -1;
      return;
    }
    m_Writer = std::thread([this] {
      std::size_t at = 0;
      while (!m_Stop.load(std::memory_order_relaxed)) {
        const std::size_t n = std::min(kFeedWriteSize, m_Stream.size() - at);
        const ssize_t written = write(m_Fds[0], m_Stream.data() + at, n);
        if (written <= 0) break;
        at = (at + static_cast<std::size_t>(written)) % m_Stream.size();
      }
      shutdown(m_Fds[0], SHUT_WR);
    });
  }
  ~Feed() {
    m_Stop.store(true);
    // Drains what the writer still sends until it sees the stop and closes its side.
    std::vector<char> sink(kReceiveSize);
    if (m_Fds[1] >= 0)
      while (recv(m_Fds[1], sink.data(), sink.size(), 0) > 0) {
      }
    if (m_Writer.joinable()) m_Writer.join();
    for (int fd : m_Fds)
      if (fd >= 0) close(fd);
  }
  bool ok() const { return m_Fds[1] >= 0; }
  int readSide() const { return m_Fds[1]; }

 private:
  std::vector<std::uint8_t> m_Stream;
  int m_Fds[2];
  std::atomic<bool> m_Stop{false};
  std::thread m_Writer;
};

class CountingSink : public IMessageSink {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override {
    bytes += message->getMessageLength();
    ++messages;
  }
  std::uint64_t bytes = 0;
  std::uint64_t messages = 0;
};

void Ours(benchmark::State& state) {
  NsCommon::LoggerCfg::setLogLevel(0);
  RegisterRtmpProtocols();
  const auto chunkSize = static_cast<std::uint32_t>(state.range(0));
  Feed feed(chunkSize);
  if (!feed.ok()) {
    state.SkipWithError("socketpair failed");
    return;
  }
  auto reader = RtmpChunkifier::Create();
  CountingSink sink;
  reader->SetMessageSink(&sink);
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, chunkSize);
  reader->NotifyEvent(EEventId::kEventId_ChangeInChunkSize, "", sheet);
  std::uint64_t target = 0;
  for (auto _ : state) {
    target += kMessagesPerRound;
    while (sink.messages < target) {
      auto* block = new std::byte[kReceiveSize];
      const ssize_t n = recv(feed.readSide(), block, kReceiveSize, 0);
      if (n <= 0) {
        delete[] block;
        state.SkipWithError("the feed ended");
        return;
      }
      reader->PushBytes(IByteBuffer::Create(static_cast<unsigned>(n), block));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerRound * kMessageSize);
}

void Rtmp(benchmark::State& state) {
  RTMP_LogSetLevel(RTMP_LOGCRIT);
  const auto chunkSize = static_cast<std::uint32_t>(state.range(0));
  Feed feed(chunkSize);
  if (!feed.ok()) {
    state.SkipWithError("socketpair failed");
    return;
  }
  RTMP* rtmp = RTMP_Alloc();
  RTMP_Init(rtmp);
  rtmp->m_sb.sb_socket = feed.readSide();
  rtmp->m_inChunkSize = static_cast<int>(chunkSize);
  // Acknowledgements would go back into the pair; the window is set out of reach.
  rtmp->m_nClientBW = INT_MAX;
  std::uint64_t messages = 0;
  std::uint64_t target = 0;
  RTMPPacket packet{};
  for (auto _ : state) {
    target += kMessagesPerRound;
    while (messages < target) {
      if (!RTMP_ReadPacket(rtmp, &packet)) {
        state.SkipWithError("librtmp stopped reading");
        break;
      }
      if (!RTMPPacket_IsReady(&packet)) continue;
      benchmark::DoNotOptimize(packet.m_body);
      ++messages;
      RTMPPacket_Free(&packet);
    }
  }
  rtmp->m_sb.sb_socket = -1;  // the feed closes its own sockets
  RTMP_Close(rtmp);
  RTMP_Free(rtmp);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerRound * kMessageSize);
}

BENCHMARK(Ours)->Arg(128)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Rtmp)->Arg(128)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  chunkbench::PairedRatios reporter({"Rtmp"}, double{kMessagesPerRound} * kMessageSize / 1e6, {"128", "4096", "65536"},
                                    "reader thread");
  return chunkbench::RunPaired(argc, argv, reporter);
}
