// The chunk reader behind the real transport: the peer writes the chunk stream in pieces, each
// received by a read of its own, so reads end inside basic headers, message headers and
// extended timestamps, and large messages are spread over many received blocks.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpcore/testing/testutil.h"
#include "zmpnetworkio/connectionio.h"

using namespace zmp;

namespace {

using namespace coretest;
using namespace std::chrono_literals;

// Counts what the transport received before passing it on to the chunk reader.
class CountingSink : public IBytesSink {
 public:
  explicit CountingSink(IBytesSink& next) : m_Next(next) {}
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override {
    const std::size_t size = bytes->Size();
    m_Next.PushBytes(std::move(bytes));
    {
      std::lock_guard lock(m_Mutex);
      m_Received += size;
    }
    m_Changed.notify_all();
  }
  bool WaitFor(std::size_t total) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, 10s, [&] { return m_Received >= total; });
  }

 private:
  IBytesSink& m_Next;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::size_t m_Received = 0;
};

class Collecting : public IMessageSink {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override {
    std::lock_guard lock(m_Mutex);
    messages.emplace_back(dynamic_cast<IRtmpMessage*>(message.release()));
  }
  std::mutex m_Mutex;
  std::vector<std::unique_ptr<IRtmpMessage>> messages;
};

class NothingToSend : public IBytesPump {
 public:
  std::shared_ptr<IByteBuffer> FetchBytes() override { return nullptr; }
};

struct Sent {
  EMessageType type;
  unsigned stream;
  unsigned timestamp;
  Bytes payload;
};

TEST(TransportReceiveTest, ReadsEndingAnywhereInAChunkDeliverTheSameMessages) {
  EnsureProtocols();
  // Small messages, one with an extended timestamp, and large ones of many chunks and blocks.
  const Sent sent[] = {
      {EMessageType::kMessageType_Video, 1, 40, Pattern(300, 1)},
      {EMessageType::kMessageType_Audio, 1, 0x1000000, Pattern(200, 2)},
      {EMessageType::kMessageType_Video, 1, 0x1000040, Pattern(100000, 3)},
      {EMessageType::kMessageType_DataAmf0, 1, 7, Pattern(5, 4)},
      {EMessageType::kMessageType_Video, 1, 0x1000080, Pattern(70000, 5)},
  };
  auto scheduler = std::make_shared<RtmpScheduler>();
  auto writer = RtmpChunkifier::Create();
  writer->SetMessagePump(scheduler.get());
  for (const Sent& s : sent)
    scheduler->EnqueueMessage(Message(s.type, s.stream, s.timestamp, s.payload), static_cast<int>(s.stream),
                              EMessagePriority::kMessagePriority_Normal);
  Bytes wire;
  while (auto chunk = writer->FetchBytes()) {
    const Bytes bytes = ToBytes(chunk);
    wire.insert(wire.end(), bytes.begin(), bytes.end());
  }

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  auto reader = RtmpChunkifier::Create();
  Collecting collecting;
  reader->SetMessageSink(&collecting);
  CountingSink counting(*reader);
  NothingToSend nothing;
  auto transport = std::make_shared<ConnectionIO>();
  transport->SetConnectedSocket(ends[0]);
  transport->SetBytesSink(&counting);
  transport->SetBytesPump(&nothing);
  transport->StartInputOutput();

  // Short pieces cut the headers at every place; long ones span several received blocks.
  const std::size_t pieces[] = {1, 2, 3, 5, 7, 11, 13, 1, 4, 40000, 1, 9, 6000, 17};
  std::size_t at = 0;
  for (std::size_t i = 0; at < wire.size(); ++i) {
    const std::size_t n = std::min(pieces[i % std::size(pieces)], wire.size() - at);
    ASSERT_EQ(::send(ends[1], wire.data() + at, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    at += n;
    // The next piece is sent once this one has been received: each read ends where it ends.
    ASSERT_TRUE(counting.WaitFor(at));
  }
  transport->Disconnect(true);
  ::close(ends[1]);

  ASSERT_EQ(collecting.messages.size(), std::size(sent));
  for (std::size_t i = 0; i < std::size(sent); ++i) {
    const IRtmpMessage& got = *collecting.messages[i];
    EXPECT_EQ(got.getMessageType(), sent[i].type) << i;
    EXPECT_EQ(got.GetStreamId(), sent[i].stream) << i;
    EXPECT_EQ(got.getMessageTime(), sent[i].timestamp) << i;
    EXPECT_EQ(ToBytes(got.getBuffer()), sent[i].payload) << i;
  }
}

}  // namespace
