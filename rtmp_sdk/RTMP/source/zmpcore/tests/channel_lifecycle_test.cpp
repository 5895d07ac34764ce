// Channel behaviour that needs a live transport but no RTMP peer: a server that accepts and
// stays silent keeps the handshake (and so every queued message) waiting. And rtmpt URLs end to
// end, through a relay that tunnels to nginx.

#include <gtest/gtest.h>

#include <atomic>

#include "zmpcore/testing/rtmptrelay.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "zmpcore/testing/channelclient.h"

using namespace zmp;

namespace {

using namespace coreit;
using namespace std::chrono_literals;

// Accepts, reads and discards, and never answers.
class SilentServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  ~SilentServer() override { Stop(); }

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override {
    while (!Stopping()) {
      std::string ignored;
      if (connection.Read(ignored, 50ms) == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) return;
    }
  }
};

class ChannelLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start().ok());
    client = ChannelClient::Create();
    ASSERT_TRUE(client->Connect("rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live"));
    ASSERT_TRUE(client->channel()->IsAlive());
  }

  void Queue(unsigned stream, int count) {
    for (int i = 0; i < count; ++i) {
      auto message = IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, stream, 0);
      if (stream == 0) {
        client->channel()->SendMessage(std::move(message), EMessagePriority::kMessagePriority_Normal);
      } else {
        client->channel()->Stack()->getScheduler()->EnqueueMessage(std::move(message), static_cast<int>(stream),
                                                                  EMessagePriority::kMessagePriority_Normal);
      }
    }
  }

  SilentServer server;
  std::shared_ptr<ChannelClient> client;
};

TEST_F(ChannelLifecycleTest, DiscardingCloseDropsOnlyStreamZero) {
  Queue(0, 3);
  Queue(1, 2);
  auto stack = client->channel()->Stack();
  client->channel()->Close(true);
  EXPECT_EQ(stack->getScheduler()->GetMessageQueueLength(0), 0u);
  EXPECT_EQ(stack->getScheduler()->GetMessageQueueLength(1), 2u);
  EXPECT_FALSE(client->channel()->IsAlive());
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 0);
}

TEST_F(ChannelLifecycleTest, OrderlyCloseGivesUpWhenNothingDrains) {
  Queue(0, 2);
  client->channel()->SetDrainInterval(50ms);
  const auto start = std::chrono::steady_clock::now();
  client->channel()->Close(false);
  // The peer never took the handshake, so nothing can leave; the close ends anyway.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(client->channel()->IsAlive());
}

TEST_F(ChannelLifecycleTest, OrderlyCloseOfADeadChannelDoesNotWait) {
  Queue(0, 2);
  client->channel()->NotifyEvent(EEventId::kEventId_ConnectionLost, "NETWORK_IO", nullptr);
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 1);
  // A second report finds the channel dead already.
  client->channel()->NotifyEvent(EEventId::kEventId_ConnectionLost, "NETWORK_IO", nullptr);
  EXPECT_EQ(client->Count(EEventId::kEventId_ConnectionLost), 1);
  const auto start = std::chrono::steady_clock::now();
  client->channel()->Close(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(ChannelLifecycleTest, SinksAndSubChannels) {
  // Stream 0's sink can be removed and set again after Connect.
  client->channel()->SetMessageSink(nullptr);
  client->channel()->SetMessageSink(client.get());
  auto sub = client->channel()->CreateSubChannel();
  EXPECT_EQ(sub->ProtocolId(), EProtocolId::kProtocolId_Rtmp);
  EXPECT_EQ(sub->Id(), 0u);
  sub->SetMessageSink(client.get());
  sub->SetId(4);
  sub->SendMessage(IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, 4, 0),
                   EMessagePriority::kMessagePriority_Highest);
  EXPECT_EQ(sub->GetQueueLength(), 1u);
  EXPECT_EQ(sub->GetQueueLength(EMessagePriority::kMessagePriority_Highest), 1u);
  std::shared_ptr<ISubChannel> shared = std::move(sub);
  client->channel()->DestroySubChannel(shared);  // leaves it working
  EXPECT_EQ(shared->GetQueueLength(), 1u);
  shared->Close();
  EXPECT_EQ(shared->GetQueueLength(), 0u);
}

TEST(ChannelBeforeConnect, SinkIsOnlyStoredAndSubChannelsHaveNoProtocol) {
  auto channel = createChannel();
  channel->SetMessageSink(nullptr);
  EXPECT_EQ(channel->CreateSubChannel()->ProtocolId(), EProtocolId::kProtocolId_Unknown);
  EXPECT_EQ(channel->GetOutputBufferSize(kWriteBufferType_Gather), 0u);
  channel->SetOutputBufferSize(32768, kWriteBufferType_Gather);
  EXPECT_EQ(channel->GetOutputBufferSize(kWriteBufferType_Gather), 32768u);
  EXPECT_FALSE(channel->SetSendTimeout(1000ms));
  // Nothing arrives before Connect, so a transport's late report is not passed on.
  auto concrete = std::dynamic_pointer_cast<Channel>(channel);
  concrete->NotifyEvent(EEventId::kEventId_ConnectionLost, "NETWORK_IO", nullptr);
  EXPECT_FALSE(concrete->IsAlive());
}

TEST(ChannelDeathTest, SendingBeforeConnectStops) {
  auto channel = createChannel();
  EXPECT_DEATH(channel->SendMessage(IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, 0, 0),
                                    EMessagePriority::kMessagePriority_Normal),
               "m_ProtocolStack");
}

TEST(RtmptChannel, TunnelledConnectionReachesTheServer) {
  quenth::testpeers::NginxRtmpServer nginx;
  QUENTH_START_PEER(nginx.Start());
  RtmptRelay relay(nginx.Port());
  ASSERT_TRUE(relay.Start().ok());
  const std::string url = "rtmpt://127.0.0.1:" + std::to_string(relay.Port()) + "/live";
  auto client = ChannelClient::Create();
  ASSERT_TRUE(client->Connect(url));
  EXPECT_EQ(client->channel()->ProtocolId(), EProtocolId::kProtocolId_Rtmpt);
  ASSERT_TRUE(client->WaitForEvent(EEventId::kEventId_ChannelConnected));
  ASSERT_TRUE(client->ConnectApp("live", url));
  EXPECT_NE(client->CreateStream(), 0u);
  client->Close();
  const auto lines = relay.RequestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "POST /open/1 HTTP/1.1");
  bool closed = false;
  for (const auto& line : lines) closed = closed || line.rfind("POST /close/", 0) == 0;
  EXPECT_TRUE(closed);
}

}  // namespace
