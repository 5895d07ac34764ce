#include "zmpcore/rtmpprotocolcontroller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zmpcommon/platform.h"
#include "zmpcore/testing/controllerdoubles.h"
#include "zmpcore/testing/handshakepeer.h"

using namespace zmp;

namespace {

using namespace coretest;

constexpr unsigned kBlock = 1536;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { Attach(client); }

  void Attach(const std::shared_ptr<RtmpProtocolController>& controller) {
    controller->SetBytesSink(sink.get());
    controller->SetBytesPump(pump.get());
    setObserver(std::static_pointer_cast<IEventSource>(controller), recorder, "", EEventId::kEventId_All);
  }

  // Everything the controller hands out until it has nothing more.
  Bytes Drain(RtmpProtocolController& controller) {
    Bytes out;
    while (auto bytes = controller.FetchBytes()) {
      const Bytes b = ToBytes(bytes);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }

  // Takes the client through a plain handshake with a server block of kind 0.
  void CompleteClientHandshake() {
    ASSERT_EQ(Drain(*client).size(), kBlock + 1);
    Bytes server{3};
    const Bytes s1 = PeerBlock(1, 2, 3, 0, 0, {});
    server.insert(server.end(), s1.begin(), s1.end());
    server.insert(server.end(), kBlock, 0x55);
    client->PushBytes(Buffer(server));
    ASSERT_EQ(Drain(*client).size(), kBlock);
    ASSERT_EQ(recorder->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
  }

  void Notify(EEventId id, std::shared_ptr<IPropertySheet> sheet) { client->NotifyEvent(id, "", std::move(sheet)); }

  void PeerAcknowledges(unsigned n) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_Data,
                     Buffer({static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
    Notify(EEventId::kEventId_WindowsAckReceived, sheet);
  }

  void PeerBandwidth(unsigned bandwidth, unsigned char limitType) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_Bandwidth, bandwidth);
    setPropertyValue(sheet, EPropertyId::kPropertyId_BandwidthLimitType, limitType);
    Notify(EEventId::kEventId_SetDownStreamBandwidth, sheet);
  }

  HandshakeKeys keys = LoadHandshakeKeys();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<QueuePump> pump = std::make_shared<QueuePump>();
  std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
  std::shared_ptr<RtmpProtocolController> client = std::make_shared<RtmpProtocolController>(false);
};

TEST_F(ControllerTest, KeysMatchThePeersKeyFile) {
  ASSERT_EQ(keys.player.size(), 30u);
  auto key = IByteBuffer::Create(68, nullptr);
  RtmpProtocolController::GetPlayerHMACKey(key);
  const Bytes combined = ToBytes(key);
  EXPECT_EQ(Bytes(combined.begin(), combined.begin() + 30), keys.player);
  EXPECT_EQ(ToBytes(RtmpProtocolController::FullServerKey()), keys.FullServer());
  // A buffer too short for the server key is left alone.
  auto shortKey = Buffer(Bytes(35, 0xEE));
  RtmpProtocolController::GetServerHMACKey(shortKey);
  EXPECT_EQ(ToBytes(shortKey), Bytes(35, 0xEE));
}

TEST_F(ControllerTest, ClientOpensWithVersionAndSignedBlock) {
  client->InitiateConnection();
  EXPECT_EQ(recorder->Count(EEventId::kEventId_DataReady), 1);
  const Bytes first = ToBytes(client->FetchBytes());
  ASSERT_EQ(first.size(), kBlock + 1);
  EXPECT_EQ(first[0], 3);
  EXPECT_EQ(Bytes(first.begin() + 5, first.begin() + 9), Bytes(4, 0));
  const std::uint8_t* c1 = first.data() + 1;
  EXPECT_TRUE(DigestAt(c1, Scheme1Offset(c1), keys.player));
  // Nothing more until the server has answered.
  EXPECT_EQ(client->FetchBytes(), nullptr);
}

TEST_F(ControllerTest, ServerRoleSignsItsBlockWithTheServerKey) {
  auto server = std::make_shared<RtmpProtocolController>(true);
  Attach(server);
  // The client's version byte alone makes the server offer its first bytes.
  server->PushBytes(Buffer({3}));
  EXPECT_EQ(recorder->Count(EEventId::kEventId_DataReady), 1);
  const Bytes first = ToBytes(server->FetchBytes());
  ASSERT_EQ(first.size(), kBlock + 1);
  EXPECT_TRUE(DigestAt(first.data() + 1, Scheme1Offset(first.data() + 1), keys.server));
}

// The peer's version byte is not checked: with any value the handshake goes on, and what
// follows it is taken as the plain protocol.
TEST_F(ControllerTest, AnyPeerVersionIsTaken) {
  for (const std::uint8_t version : {0, 6, 31, 255}) {
    SCOPED_TRACE(int(version));
    for (const bool serverRole : {false, true}) {
      SCOPED_TRACE(serverRole ? "server role" : "client role");
      auto controller = std::make_shared<RtmpProtocolController>(serverRole);
      auto events = std::make_shared<EventRecorder>();
      controller->SetBytesSink(sink.get());
      controller->SetBytesPump(pump.get());
      setObserver(std::static_pointer_cast<IEventSource>(controller), events, "", EEventId::kEventId_All);
      if (!serverRole) {
        controller->InitiateConnection();
        ASSERT_EQ(Drain(*controller).size(), kBlock + 1);
      }
      Bytes peer{version};
      const Bytes block = PeerBlock(1, 2, 3, 0, 0, {});
      peer.insert(peer.end(), block.begin(), block.end());
      peer.insert(peer.end(), kBlock, 0x55);
      peer.insert(peer.end(), {1, 2, 3});
      sink->received.clear();
      controller->PushBytes(Buffer(peer));
      Drain(*controller);
      EXPECT_EQ(events->Count(EEventId::kEventId_ConnectionLost), 0);
      EXPECT_EQ(events->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
      EXPECT_EQ(sink->received, (Bytes{1, 2, 3}));
    }
  }
}

struct ReplyCase {
  std::uint8_t major, minor, build, kind;
  int scheme;
  bool digestReply;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << int(c.major) << "." << int(c.minor) << "." << int(c.build) << " kind " << int(c.kind) << " scheme "
      << c.scheme;
}

class ControllerReply : public ControllerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ControllerReply, DigestReplyOnlyWhenThePeerVersionAsksAndItsDigestVerifies) {
  const ReplyCase& c = GetParam();
  const Bytes& key = c.kind == 2 ? keys.player : keys.server;
  const Bytes s1 = PeerBlock(c.major, c.minor, c.build, c.kind, c.scheme, key);
  ASSERT_EQ(Drain(*client).size(), kBlock + 1);
  Bytes in{3};
  in.insert(in.end(), s1.begin(), s1.end());
  client->PushBytes(Buffer(in));
  const Bytes c2 = ToBytes(client->FetchBytes());
  ASSERT_EQ(c2.size(), kBlock);
  if (c.digestReply) {
    const unsigned offset = c.scheme == 1 ? Scheme1Offset(s1.data()) : Scheme2Offset(s1.data());
    const Bytes replyKey = Hmac(keys.FullServer(), s1.data() + offset, 32);
    EXPECT_EQ(Hmac(replyKey, c2.data(), kBlock - 32), Bytes(c2.end() - 32, c2.end()));
  } else {
    // The plain reply echoes the peer's block with our time in bytes 4-7.
    EXPECT_EQ(Bytes(c2.begin(), c2.begin() + 4), Bytes(s1.begin(), s1.begin() + 4));
    EXPECT_EQ(Bytes(c2.begin() + 8, c2.end()), Bytes(s1.begin() + 8, s1.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ControllerReply,
                         ::testing::Values(ReplyCase{3, 0, 1, 1, 2, true}, ReplyCase{3, 0, 1, 1, 1, true},
                                           ReplyCase{4, 0, 0, 1, 2, true}, ReplyCase{3, 0, 0, 1, 2, false},
                                           ReplyCase{9, 0, 115, 2, 1, false}, ReplyCase{9, 0, 116, 2, 1, true},
                                           ReplyCase{10, 0, 0, 2, 2, true}, ReplyCase{9, 0, 124, 3, 1, false},
                                           ReplyCase{3, 0, 1, 1, 0, false}));

TEST_F(ControllerTest, ClientAndServerCompleteTheHandshakeByteByByte) {
  auto server = std::make_shared<RtmpProtocolController>(true);
  auto serverSink = std::make_shared<RecordingSink>();
  auto serverEvents = std::make_shared<EventRecorder>();
  server->SetBytesSink(serverSink.get());
  setObserver(std::static_pointer_cast<IEventSource>(server), serverEvents, "", EEventId::kEventId_All);

  // Each side's output goes to the other one byte at a time; chunk bytes follow right behind.
  const Bytes trailer{0xAA, 0xBB, 0xCC};
  client->InitiateConnection();
  for (int round = 0; round < 6; ++round) {
    const Bytes toServer = Drain(*client);
    for (std::uint8_t b : toServer) server->PushBytes(Buffer({b}));
    const Bytes toClient = Drain(*server);
    for (std::uint8_t b : toClient) client->PushBytes(Buffer({b}));
  }
  EXPECT_EQ(recorder->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
  EXPECT_EQ(serverEvents->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
  // Both sides are in the data phase: bytes now reach the sink.
  client->PushBytes(Buffer(trailer));
  server->PushBytes(Buffer(trailer));
  EXPECT_EQ(sink->received, trailer);
  EXPECT_EQ(serverSink->received, trailer);
}

TEST_F(ControllerTest, ServerBlocksAndFirstChunkBytesInOneBufferAreConsumedInOrder) {
  ASSERT_EQ(Drain(*client).size(), kBlock + 1);
  Bytes server{3};
  const Bytes s1 = PeerBlock(1, 2, 3, 0, 0, {});
  server.insert(server.end(), s1.begin(), s1.end());
  server.insert(server.end(), kBlock, 0x55);
  server.insert(server.end(), {0x02, 0x00, 0x00});
  client->PushBytes(Buffer(server));
  EXPECT_EQ(recorder->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
  EXPECT_EQ(sink->received, (Bytes{0x02, 0x00, 0x00}));
  EXPECT_EQ(sink->calls, 1);
  EXPECT_EQ(Drain(*client).size(), kBlock);  // C2, then the pass to the data phase
  pump->queue.push_back(Buffer({1, 2}));
  EXPECT_EQ(ToBytes(client->FetchBytes()), (Bytes{1, 2}));
}

// The connect command is queued when the handshake ends, often before the writer has sent C2;
// the writer's round that passes to the data phase must take it, since its wake-up came first.
TEST_F(ControllerTest, BytesQueuedWhenTheHandshakeEndsGoInTheRoundThatEndsIt) {
  ASSERT_EQ(Drain(*client).size(), kBlock + 1);
  Bytes server{3};
  const Bytes s1 = PeerBlock(1, 2, 3, 0, 0, {});
  server.insert(server.end(), s1.begin(), s1.end());
  server.insert(server.end(), kBlock, 0x55);
  client->PushBytes(Buffer(server));
  ASSERT_EQ(recorder->Count(EEventId::kEventId_ProtocolHandshakeDone), 1);
  pump->queue.push_back(Buffer({7, 8, 9}));
  const Bytes round = Drain(*client);
  ASSERT_EQ(round.size(), kBlock + 3);
  EXPECT_EQ(Bytes(round.end() - 3, round.end()), (Bytes{7, 8, 9}));
}

TEST_F(ControllerTest, AcknowledgementIsDueAfterMoreThanHalfAWindow) {
  CompleteClientHandshake();
  client->PushBytes(Buffer(Bytes(125000, 1)));
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SendWindowAcknowledgement), 0);
  client->PushBytes(Buffer(Bytes(1, 1)));
  ASSERT_EQ(recorder->Count(EEventId::kEventId_SendWindowAcknowledgement), 1);
  EXPECT_EQ(getPropertyValue<unsigned>(recorder->Last(EEventId::kEventId_SendWindowAcknowledgement),
                                       EPropertyId::kPropertyId_AckSequenceNumber),
            125001u);
  EXPECT_TRUE(client->AckPending());

  // With a window of 0 every buffer is due.
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_WindowSize, 0u);
  Notify(EEventId::kEventId_SetWindowSize, sheet);
  client->PushBytes(Buffer({1}));
  client->PushBytes(Buffer({1}));
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SendWindowAcknowledgement), 3);
}

TEST_F(ControllerTest, PeerBandwidthIsFlooredAndAnnouncedWhenItChanges) {
  PeerBandwidth(500, 0);
  EXPECT_EQ(client->WriteBandwidth(), 1000u);
  PeerBandwidth(1000000, 2);
  EXPECT_EQ(client->WriteBandwidth(), 1000000u);
  ASSERT_EQ(recorder->Count(EEventId::kEventId_SetPeerWindowSize), 2);
  EXPECT_EQ(getPropertyValue<unsigned>(recorder->Last(EEventId::kEventId_SetPeerWindowSize),
                                       EPropertyId::kPropertyId_WindowSize),
            1000000u);
  PeerBandwidth(1000000, 1);  // unchanged: the client says nothing
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SetPeerWindowSize), 2);
}

TEST_F(ControllerTest, ServerRoleAnnouncesBandwidthAlwaysAndAnswersDefaultBandwidth) {
  auto server = std::make_shared<RtmpProtocolController>(true);
  Attach(server);
  auto bandwidth = [](unsigned value) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_Bandwidth, value);
    setPropertyValue(sheet, EPropertyId::kPropertyId_BandwidthLimitType, static_cast<unsigned char>(2));
    return sheet;
  };
  server->NotifyEvent(EEventId::kEventId_SetDownStreamBandwidth, "", bandwidth(2500000));  // unchanged
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SetPeerWindowSize), 1);
  server->NotifyEvent(EEventId::kEventId_SetDefaultBandwidth, "", nullptr);
  auto announced = recorder->Last(EEventId::kEventId_SetPeerDownStreamBandwidth);
  ASSERT_TRUE(announced);
  EXPECT_EQ(getPropertyValue<unsigned>(announced, EPropertyId::kPropertyId_PeerBandwidth), 2500000u);
  EXPECT_EQ(getPropertyValue<unsigned char>(announced, EPropertyId::kPropertyId_BandwidthLimitType), 2);
  // A client does neither.
  Notify(EEventId::kEventId_SetDefaultBandwidth, nullptr);
  Notify(EEventId::kEventId_SetDownStreamBandwidth, bandwidth(2500000));
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SetPeerDownStreamBandwidth), 1);
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SetPeerWindowSize), 2);  // the server's second one
}

struct AckCase {
  unsigned outstanding;
  long long limitFromSent;  // send limit minus bytes sent, or
  long long limitFromAck;   // send limit minus the acknowledged number (when limitFromSent is -1)
};

void PrintTo(const AckCase& c, std::ostream* os) { *os << "outstanding " << c.outstanding; }

class ControllerAck : public ControllerTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(ControllerAck, AcknowledgementMovesTheSendLimit) {
  PeerBandwidth(1000000, 0);
  // Bytes sent: the opening block plus what the pump gave.
  client->FetchBytes();
  const unsigned sent = client->BytesSent();
  const unsigned n = sent - GetParam().outstanding;
  PeerAcknowledges(n);
  if (GetParam().limitFromSent >= 0)
    EXPECT_EQ(client->SendLimit(), sent + static_cast<unsigned>(GetParam().limitFromSent));
  else
    EXPECT_EQ(client->SendLimit(), n + static_cast<unsigned>(GetParam().limitFromAck));
}

INSTANTIATE_TEST_SUITE_P(Outstanding, ControllerAck,
                         ::testing::Values(AckCase{400000, 1000000, 0}, AckCase{0, 1000000, 0},
                                           AckCase{500001, 1000000, 0}, AckCase{600000, -1, 500001},
                                           AckCase{1000000, -1, 500001}, AckCase{1200000, 0, 0}));

TEST_F(ControllerTest, SmallerAcknowledgementMeansThePeerCounterWrapped) {
  client->FetchBytes();
  PeerAcknowledges(1000);
  const unsigned before = client->BytesSent();
  PeerAcknowledges(10);
  EXPECT_EQ(client->BytesSent(), before - 1000);
}

TEST_F(ControllerTest, SendingStopsWhenAcknowledgementsFallBehindUnlessOneIsRequested) {
  CompleteClientHandshake();
  const unsigned handshakeBytes = client->BytesSent();
  ASSERT_EQ(handshakeBytes, 2 * kBlock + 1);
  // One buffer takes the count just past 7,500,000 (two bandwidths past the initial limit).
  pump->queue.push_back(IByteBuffer::Create(7500001 - handshakeBytes, nullptr));
  pump->queue.push_back(Buffer({1}));
  ASSERT_TRUE(client->FetchBytes());
  EXPECT_EQ(client->FetchBytes(), nullptr);
  EXPECT_EQ(pump->queue.size(), 1u);

  // An acknowledgement request of our own lifts the stop.
  client->PushBytes(Buffer(Bytes(125001, 0)));
  ASSERT_TRUE(client->AckPending());
  EXPECT_EQ(ToBytes(client->FetchBytes()), (Bytes{1}));
}

TEST_F(ControllerTest, PeerWindowLargerThanTheSendStopDoesNotStallOutput) {
  CompleteClientHandshake();
  // The peer acknowledges only every 20 MB: it said so with its window size.
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_WindowSize, 20000000u);
  Notify(EEventId::kEventId_SetWindowSize, sheet);
  pump->queue.push_back(IByteBuffer::Create(7600000, nullptr));
  ASSERT_TRUE(client->FetchBytes());
  pump->queue.push_back(Buffer({1}));
  EXPECT_EQ(ToBytes(client->FetchBytes()), (Bytes{1}));
}

TEST_F(ControllerTest, WritesArePacedToThePeerBandwidth) {
  CompleteClientHandshake();
  PeerBandwidth(1000000, 0);
  for (int i = 0; i < 4; ++i) pump->queue.push_back(IByteBuffer::Create(100000, nullptr));
  const auto start = std::chrono::steady_clock::now();
  while (client->FetchBytes()) {
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 400,000 bytes at 1,000,000 bytes per second: the last three fetches wait for the previous.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
}

TEST_F(ControllerTest, PingRequestIsSentOnceUntilAnswered) {
  auto server = std::make_shared<RtmpProtocolController>(true);
  Attach(server);
  auto request = createPropertySheet();
  setPropertyValue(request, EPropertyId::kPropertyId_PingTimeout, 0u);
  server->NotifyEvent(EEventId::kEventId_ReceivedPingRequest, "", request);
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SendUserControlPingRequest), 1);
  // The time-out is 0 ms: once the library's clock has moved on, the ping is overdue. Two
  // ticks, since a ping sent at the clock's first millisecond is kept as sent at the second.
  const std::uint32_t sent = Platform::GetTime();
  while (Platform::GetTime() - sent < 2) std::this_thread::yield();
  server->NotifyEvent(EEventId::kEventId_ReceivedPingRequest, "", request);
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SendUserControlPingRequest), 1);
  EXPECT_EQ(recorder->Count(EEventId::kEventId_PingTimeout), 1);
  server->NotifyEvent(EEventId::kEventId_ReceivedPingResponse, "", nullptr);
  server->NotifyEvent(EEventId::kEventId_ReceivedPingRequest, "", request);
  EXPECT_EQ(recorder->Count(EEventId::kEventId_SendUserControlPingRequest), 2);
}

TEST_F(ControllerTest, MissingSinkDropsDataWithoutStopping) {
  CompleteClientHandshake();
  client->SetBytesSink(nullptr);
  client->PushBytes(Buffer({1, 2, 3}));
  EXPECT_TRUE(sink->received.empty());
  client->SetBytesPump(nullptr);
  EXPECT_EQ(client->FetchBytes(), nullptr);
}

}  // namespace
