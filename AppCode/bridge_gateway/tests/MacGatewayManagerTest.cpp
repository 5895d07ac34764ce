#include "bridge_gateway/MacGatewayManager.h"
#include "RecordingStatusSink.h"
#include "webrtc/testing/ScriptedWebRtc.h"

#include <gtest/gtest.h>

using webrtc::ClientState;
using webrtc::ConnectionState;
using webrtc::IceState;
using webrtc::testing::ScriptedGatewayClient;
using webrtc::testing::ScriptedUpstreamConnection;
using webrtc::testing::ScriptedWebRtcPlatform;

namespace {

class GatewayManagerTest : public ::testing::Test {
 protected:
  GatewayManagerTest() : manager(nullptr, platform) {
    manager.setStatusSink(&sink);
    manager.initClient({"app-1", std::string("user-7\0junk", 11), "", true, false, false});
  }

  std::shared_ptr<ScriptedGatewayClient> registerAndGrant() {
    manager.registerClient({"wss://gateway.test/ws", "device-3", "client-4", "token-5"});
    auto client = platform->lastClient();
    client->grantRegistration();
    return client;
  }
  std::vector<std::shared_ptr<ScriptedUpstreamConnection>> connections() const {
    auto client = platform->lastClient();
    return client ? client->channel()->connections() : std::vector<std::shared_ptr<ScriptedUpstreamConnection>>{};
  }
  std::shared_ptr<ScriptedUpstreamConnection> connectionFor(const std::string& tag) const {
    std::shared_ptr<ScriptedUpstreamConnection> found;
    for (auto& c : connections())
      if (c->tag() == tag) found = c;
    return found;
  }

  std::shared_ptr<ScriptedWebRtcPlatform> platform = std::make_shared<ScriptedWebRtcPlatform>();
  RecordingStatusSink sink;
  CMacGatewayManager manager;
};

TEST_F(GatewayManagerTest, RegistersWithThePageValuesCutAtTheirFirstNul) {
  manager.registerClient({"wss://gateway.test/ws", "device-3", std::string("client-4\0x", 10), "token-5"});
  auto client = platform->lastClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->parameters().gatewayUrl, "wss://gateway.test/ws");
  EXPECT_EQ(client->parameters().applicationId, "app-1");
  EXPECT_EQ(client->parameters().userId, "user-7");
  EXPECT_EQ(client->parameters().deviceId, "device-3");
  EXPECT_EQ(client->parameters().clientId, "client-4");
  EXPECT_EQ(client->tokens(), std::vector<std::string>{"token-5"});
  EXPECT_EQ(client->alias(), "");
}

TEST_F(GatewayManagerTest, VideoStartedBeforeRegistrationOpensTheAVStreamOnceRegistered) {
  manager.startVideoStream();
  manager.registerClient({"wss://gateway.test/ws", "d", "c", "t"});
  auto client = platform->lastClient();
  EXPECT_TRUE(connections().empty());
  client->grantRegistration();
  auto av = connectionFor("AVStream");
  ASSERT_TRUE(av);
  EXPECT_EQ(connections().size(), 1u);
  EXPECT_EQ(av->mediaId(), "AVStreamuser-7");
  ASSERT_TRUE(av->video());
  ASSERT_TRUE(av->audio());  // the pair's audio is built with the video, not started
  EXPECT_TRUE(av->video()->track()->source()->isStarted());
  EXPECT_FALSE(av->audio()->track()->source()->isStarted());
  EXPECT_EQ(sink.conn(), (std::vector<unsigned>{1, 2, 3}));
  av->raise(ConnectionState::kConnected);
  EXPECT_EQ(sink.status(), std::vector<unsigned>{3});
}

TEST_F(GatewayManagerTest, TheFirstStartOfAPairFixesTheVideoConfiguration) {
  manager.startAudioStream(48000, 1);
  manager.initVideoStream(640, 360, 15);
  manager.startVideoStream();
  registerAndGrant();
  auto av = connectionFor("AVStream");
  ASSERT_TRUE(av && av->video());
  const auto& config = av->video()->track()->source()->targetConfig();
  EXPECT_EQ(config.width, 1280);
  EXPECT_EQ(config.height, 720);
  EXPECT_EQ(config.frameRate, 30);
  EXPECT_EQ(av->video()->track()->source()->outputFormat(), webrtc::PixelFormat::kBgr24);
}

TEST_F(GatewayManagerTest, ScreenShareGetsItsOwnConnectionWithTheBitrateLimitAndIceCodes) {
  registerAndGrant();
  manager.initScreenShareStream(1920, 1080, 8);
  manager.startScreenShareStream();
  auto ss = connectionFor("SSStream");
  ASSERT_TRUE(ss && ss->video());
  EXPECT_EQ(ss->mediaId(), "SSStreamuser-7");
  EXPECT_EQ(ss->video()->maxSendBitrate(), 1400);
  EXPECT_EQ(ss->video()->track()->source()->targetConfig().width, 1920);
  EXPECT_EQ(ss->video()->track()->source()->outputFormat(), webrtc::PixelFormat::kRgba);
  ss->raise(ConnectionState::kConnected);
  ss->raiseIce(IceState::kChecking);
  ss->raiseIce(IceState::kConnected);
  EXPECT_EQ(sink.status(), std::vector<unsigned>{5});
  EXPECT_EQ(sink.ice(), (std::vector<unsigned>{2, 3}));
  EXPECT_FALSE(connectionFor("AVStream"));
}

TEST_F(GatewayManagerTest, AFailedConnectionIsReopenedWithBackOffUnderTheSameTag) {
  registerAndGrant();
  manager.startAudioStream(48000, 1);
  auto first = connectionFor("AVStream");
  ASSERT_TRUE(first);
  sink.clear();
  first->raise(ConnectionState::kFailing, true);
  first->raise(ConnectionState::kFailed);
  EXPECT_EQ(connections().size(), 1u);  // not at once
  EXPECT_EQ(platform->clock()->pendingDelays(), std::vector<std::int64_t>{200});
  platform->clock()->advance(200);
  ASSERT_EQ(connections().size(), 2u);
  auto second = connections().back();
  EXPECT_EQ(second->tag(), "AVStream");
  EXPECT_EQ(sink.conn(), (std::vector<unsigned>{5, 6, 1, 2, 3}));
  // Failing again waits twice as long; a connection that got through starts over.
  second->raise(ConnectionState::kFailed);
  EXPECT_EQ(platform->clock()->pendingDelays(), std::vector<std::int64_t>{400});
  platform->clock()->advance(400);
  auto third = connections().back();
  third->raise(ConnectionState::kConnected);
  third->raise(ConnectionState::kFailed);
  std::vector<std::int64_t> delays = platform->clock()->pendingDelays();
  EXPECT_NE(std::find(delays.begin(), delays.end(), 200), delays.end());
}

TEST_F(GatewayManagerTest, StoppingAudioAndVideoClosesTheAVStreamForGood) {
  registerAndGrant();
  manager.startAudioStream(48000, 1);
  manager.startVideoStream();
  auto av = connectionFor("AVStream");
  ASSERT_TRUE(av);
  av->raise(ConnectionState::kConnected);
  manager.stopAudioStream();
  EXPECT_EQ(av->closeCalls(), 0);  // the camera still runs
  manager.stopVideoStream();
  EXPECT_EQ(av->closeCalls(), 1);
  platform->clock()->advance(200000);
  EXPECT_EQ(connections().size(), 1u);  // an AVStream without sources is not reopened
  EXPECT_EQ(platform->lastClient()->unregisterCalls(), 0);
}

TEST_F(GatewayManagerTest, StoppingTheLastScreenShareUnregistersTheClient) {
  auto client = registerAndGrant();
  manager.startScreenShareStream();
  auto ss = connectionFor("SSStream");
  ASSERT_TRUE(ss);
  ss->raise(ConnectionState::kConnected);
  manager.stopScreenShareStream();
  EXPECT_EQ(ss->closeCalls(), 1);
  EXPECT_EQ(client->unregisterCalls(), 1);
  client->completeUnregistration();
  platform->clock()->advance(200000);
  EXPECT_EQ(client->tokens().size(), 1u);  // no re-registration after our own unregistration
}

TEST_F(GatewayManagerTest, StoppingScreenShareKeepsTheClientWhileTheAVStreamRuns) {
  auto client = registerAndGrant();
  manager.startAudioStream(48000, 1);
  manager.startScreenShareStream();
  manager.stopScreenShareStream();
  EXPECT_EQ(connectionFor("SSStream")->closeCalls(), 1);
  EXPECT_EQ(client->unregisterCalls(), 0);
}

TEST_F(GatewayManagerTest, UnrequestedUnregistrationReRegistersWithDoublingDelays) {
  auto client = registerAndGrant();
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 12; ++i) {
    client->raise(ClientState::kUnregistered);
    delays.push_back(platform->clock()->runNext());
    ASSERT_EQ(client->waitingRegistrations(), 1u);
    client->refuseRegistration("gateway away");
  }
  EXPECT_EQ(delays, (std::vector<std::int64_t>{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 102400,
                                                102400}));
  // A registration that succeeds starts the delays over.
  platform->clock()->runNext();
  client->grantRegistration();
  client->raise(ClientState::kUnregistered);
  EXPECT_EQ(platform->clock()->runNext(), 200);
  EXPECT_EQ(client->tokens().back(), "token-5");
}

TEST_F(GatewayManagerTest, StatisticsArriveEveryTwoAndAHalfSecondsPerConnection) {
  EXPECT_EQ(manager.getPublisherStats(1), L"");
  registerAndGrant();
  manager.startAudioStream(48000, 1);
  manager.startScreenShareStream();
  auto av = connectionFor("AVStream");
  auto ss = connectionFor("SSStream");
  av->setStats(R"({"which":"av"})");
  ss->setStats(R"({"which":"ss"})");
  av->raise(ConnectionState::kConnected);
  ss->raise(ConnectionState::kConnected);
  platform->clock()->advance(2499);
  EXPECT_EQ(manager.getPublisherStats(0), L"");
  platform->clock()->advance(1);
  EXPECT_EQ(manager.getPublisherStats(0), LR"({"which":"av"})");
  EXPECT_EQ(manager.getPublisherStats(1), LR"({"which":"ss"})");
  platform->clock()->advance(2500);
  EXPECT_EQ(av->statsCalls(), 2);
}

TEST_F(GatewayManagerTest, StatisticsFollowTheReopenedConnection) {
  registerAndGrant();
  manager.startAudioStream(48000, 1);
  auto first = connectionFor("AVStream");
  first->setStats(R"({"n":1})");
  first->raise(ConnectionState::kConnected);
  platform->clock()->advance(2500);
  EXPECT_EQ(manager.getPublisherStats(0), LR"({"n":1})");
  first->raise(ConnectionState::kFailed);
  platform->clock()->advance(200);
  auto second = connections().back();
  ASSERT_NE(second, first);
  second->setStats(R"({"n":2})");
  second->raise(ConnectionState::kConnected);
  platform->clock()->advance(2500);
  EXPECT_EQ(manager.getPublisherStats(0), LR"({"n":2})");
}

TEST_F(GatewayManagerTest, MaxBitRateReachesTheAVVideoStreamOnly) {
  manager.setPublishedVideoMaxBitRate(500);  // no stream: nothing happens
  registerAndGrant();
  manager.startVideoStream();
  manager.setPublishedVideoMaxBitRate(800);
  EXPECT_EQ(connectionFor("AVStream")->video()->maxSendBitrate(), 800);
}

}  // namespace
