// Chunk writer plus reader over a socket pair, ours beside librtmp, sending the same messages
// (64 video messages of 64 KiB per iteration) at chunk sizes 128, 4096 and 65536.
//
// Ours: the messages are queued on the scheduler; the transport on one end (its writer thread)
// pulls the chunks from the chunkifier and writes them, the transport on the other end (its
// reader thread) receives them and pushes them through a second chunkifier, which delivers the
// messages. librtmp: the benchmark thread sends each message with RTMP_SendPacket, a reader
// thread receives them with RTMP_ReadPacket. Either side creates and fills each payload, as a
// sender must; either reader assembles each message into a buffer of its own. Ours queues a
// whole round before it goes out, so its payloads are made in 4 MiB of memory; "Rtmp" does the
// same (all payloads of the round first, then the sends), "RtmpOneByOne" makes each payload just
// before its send, in memory still warm from the one before. The CPU figure
// is the whole process's during the loop (both ends). Bytes are message payload bytes.

#include <benchmark/benchmark.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pairedratios.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/propertysheet.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpnetworkio/connectionio.h"

using namespace zmp;

namespace {

constexpr unsigned kMessageSize = 65536;
constexpr int kMessagesPerRound = 64;  // 4 MiB of payload per iteration
constexpr std::byte kFill{0x5A};
constexpr unsigned kVideoStream = 1;
constexpr int kPeerChunkStream = 6;
constexpr unsigned kFrameInterval = 40;

// Counts delivered messages and payload; the benchmark thread waits on it.
class Tally {
 public:
  void Add(std::uint64_t bytes) {
    {
      std::lock_guard lock(m_Mutex);
      m_Bytes += bytes;
      ++m_Messages;
    }
    m_Changed.notify_all();
  }
  void WaitForMessages(std::uint64_t count) {
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Messages >= count || m_Ended; });
  }
  void End() {
    {
      std::lock_guard lock(m_Mutex);
      m_Ended = true;
    }
    m_Changed.notify_all();
  }
  bool Ended() {
    std::lock_guard lock(m_Mutex);
    return m_Ended;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::uint64_t m_Bytes = 0;
  std::uint64_t m_Messages = 0;
  bool m_Ended = false;
};

// The reading end's message sink: applies a received Set Chunk Size to the reader, as the
// interpreter does, and counts the rest.
class CountingSink : public IMessageSink {
 public:
  CountingSink(RtmpChunkifier& reader, Tally& tally) : m_Reader(reader), m_Tally(tally) {}
  void PushMessage(std::unique_ptr<IMessage> message) override {
    if (message->getMessageType() == EMessageType::kMessageType_SetChunkSize) {
      auto sheet = createPropertySheet();
      setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize,
                       dynamic_cast<IRtmpMessage*>(message.get())->getChunkSize());
      m_Reader.NotifyEvent(EEventId::kEventId_ChangeInChunkSize, "", sheet);
      return;
    }
    m_Tally.Add(message->getMessageLength());
  }

 private:
  RtmpChunkifier& m_Reader;
  Tally& m_Tally;
};

// What the reading end would send back: nothing.
class NothingToSend : public IBytesPump {
 public:
  std::shared_ptr<IByteBuffer> FetchBytes() override { return nullptr; }
};
class NothingExpected : public IBytesSink {
 public:
  void PushBytes(std::shared_ptr<IByteBuffer>) override {}
};

std::unique_ptr<IMessage> SetChunkSize(unsigned chunkSize) {
  const std::byte size[4] = {std::byte(chunkSize >> 24), std::byte(chunkSize >> 16), std::byte(chunkSize >> 8),
                             std::byte(chunkSize)};
  auto payload = IByteBuffer::Create(4, nullptr);
  payload->CopyFrom(size, 4);
  return IRtmpMessage::Create(std::move(payload), EMessageType::kMessageType_SetChunkSize, 0, 0);
}

// `streaming`: the next round is queued while the last one is still on its way, as a publisher
// keeps frames coming; otherwise each round is queued once the one before has been delivered.
void OursRounds(benchmark::State& state, bool streaming) {
  NsCommon::LoggerCfg::setLogLevel(0);
  RegisterRtmpProtocols();
  const unsigned chunkSize = static_cast<unsigned>(state.range(0));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  auto scheduler = std::make_shared<RtmpScheduler>();
  auto writer = RtmpChunkifier::Create();
  writer->SetMessagePump(scheduler.get());
  auto reader = RtmpChunkifier::Create();
  Tally tally;
  CountingSink sink(*reader, tally);
  reader->SetMessageSink(&sink);
  NothingToSend nothingToSend;
  NothingExpected nothingExpected;

  auto out = std::make_shared<ConnectionIO>();
  out->SetConnectedSocket(fds[0]);
  out->SetBytesPump(writer.get());
  out->SetBytesSink(&nothingExpected);
  setObserver(scheduler, out, std::string(), EEventId::kEventId_DataReady);
  auto in = std::make_shared<ConnectionIO>();
  in->SetConnectedSocket(fds[1]);
  in->SetBytesPump(&nothingToSend);
  in->SetBytesSink(reader.get());
  in->StartInputOutput();
  out->StartInputOutput();

  scheduler->EnqueueMessage(SetChunkSize(chunkSize), 0, EMessagePriority::kMessagePriority_Highest);
  std::uint64_t queued = 0;
  unsigned timestamp = 0;
  auto queueRound = [&] {
    for (int i = 0; i < kMessagesPerRound; ++i) {
      auto payload = IByteBuffer::Create(kMessageSize, nullptr);
      payload->Memset(kFill, kMessageSize);
      scheduler->EnqueueMessage(IRtmpMessage::Create(std::move(payload), EMessageType::kMessageType_Video,
                                                     kVideoStream, timestamp += kFrameInterval),
                                static_cast<int>(kVideoStream), EMessagePriority::kMessagePriority_Low);
    }
    queued += kMessagesPerRound;
  };
  // Streaming, one round is on its way before the first timed one and after the last.
  if (streaming) queueRound();
  for (auto _ : state) {
    queueRound();
    tally.WaitForMessages(streaming ? queued - kMessagesPerRound : queued);
  }
  if (streaming) tally.WaitForMessages(queued);
  out->Disconnect(true);
  in->Disconnect(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerRound * kMessageSize);
}

// `roundFirst`: the round's payloads are all made before the first is sent, as ours are queued;
// otherwise each is made just before it is sent, in the memory the last one was freed from.
void Peer(benchmark::State& state, bool roundFirst) {
  RTMP_LogSetLevel(RTMP_LOGCRIT);
  const auto chunkSize = static_cast<int>(state.range(0));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  RTMP* sender = RTMP_Alloc();
  RTMP_Init(sender);
  sender->m_sb.sb_socket = fds[0];
  sender->m_outChunkSize = chunkSize;
  RTMP* receiver = RTMP_Alloc();
  RTMP_Init(receiver);
  receiver->m_sb.sb_socket = fds[1];
  receiver->m_inChunkSize = chunkSize;
  // Acknowledgements would go back into the pair; the window is set out of reach.
  receiver->m_nClientBW = INT_MAX;

  Tally tally;
  std::thread readerThread([&] {
    RTMPPacket packet{};
    while (RTMP_ReadPacket(receiver, &packet)) {
      if (!RTMPPacket_IsReady(&packet)) continue;
      benchmark::DoNotOptimize(packet.m_body);
      tally.Add(packet.m_nBodySize);
      RTMPPacket_Free(&packet);
    }
    RTMPPacket_Free(&packet);
    tally.End();
  });

  std::uint64_t delivered = 0;
  std::uint32_t timestamp = 0;
  bool first = true;
  auto make = [&](RTMPPacket& packet) {
    packet = RTMPPacket{};
    if (!RTMPPacket_Alloc(&packet, kMessageSize)) {
      std::fprintf(stderr, "librtmp could not allocate\n");
      std::abort();
    }
    std::memset(packet.m_body, static_cast<int>(kFill), kMessageSize);
    packet.m_headerType = first ? RTMP_PACKET_SIZE_LARGE : RTMP_PACKET_SIZE_MEDIUM;
    packet.m_packetType = RTMP_PACKET_TYPE_VIDEO;
    packet.m_nChannel = kPeerChunkStream;
    packet.m_nTimeStamp = timestamp += kFrameInterval;
    packet.m_nInfoField2 = static_cast<int32_t>(kVideoStream);
    packet.m_nBodySize = kMessageSize;
    first = false;
  };
  std::vector<RTMPPacket> round(kMessagesPerRound);
  for (auto _ : state) {
    if (roundFirst) {
      for (RTMPPacket& packet : round) make(packet);
    }
    bool sent = true;
    for (RTMPPacket& packet : round) {
      if (!roundFirst) make(packet);
      sent = sent && RTMP_SendPacket(sender, &packet, FALSE);
      RTMPPacket_Free(&packet);
    }
    if (!sent) {
      state.SkipWithError("librtmp stopped sending");
      break;
    }
    delivered += kMessagesPerRound;
    tally.WaitForMessages(delivered);
    if (tally.Ended()) {
      state.SkipWithError("librtmp stopped reading");
      break;
    }
  }
  shutdown(fds[0], SHUT_WR);
  readerThread.join();
  // The pair is closed here, not by librtmp.
  sender->m_sb.sb_socket = -1;
  receiver->m_sb.sb_socket = -1;
  RTMP_Close(sender);
  RTMP_Close(receiver);
  RTMP_Free(sender);
  RTMP_Free(receiver);
  close(fds[0]);
  close(fds[1]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessagesPerRound * kMessageSize);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(128)->Arg(4096)->Arg(65536)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}
void Ours(benchmark::State& state) { OursRounds(state, false); }
void OursStreaming(benchmark::State& state) { OursRounds(state, true); }
void Rtmp(benchmark::State& state) { Peer(state, true); }
void RtmpOneByOne(benchmark::State& state) { Peer(state, false); }
// Both ends of either side on one core: the figure load cannot decide.
void OursPinned(benchmark::State& state) {
  chunkbench::ProcessOnOneCore pinned;
  if (!pinned.Pinned()) state.SkipWithError("could not pin the process to one core");
  OursRounds(state, false);
}
void RtmpPinned(benchmark::State& state) {
  chunkbench::ProcessOnOneCore pinned;
  if (!pinned.Pinned()) state.SkipWithError("could not pin the process to one core");
  Peer(state, true);
}

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(OursStreaming)->Apply(Sizes);
BENCHMARK(Rtmp)->Apply(Sizes);
BENCHMARK(RtmpOneByOne)->Apply(Sizes);
BENCHMARK(OursPinned)->Arg(65536)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RtmpPinned)->Arg(65536)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  chunkbench::PairedRatios reporter({"Rtmp", "RtmpOneByOne", "RtmpPinned"}, double{kMessagesPerRound} * kMessageSize / 1e6,
                                    {"128", "4096", "65536"}, "process", {"Ours", "OursStreaming", "OursPinned"});
  return chunkbench::RunPaired(argc, argv, reporter);
}
