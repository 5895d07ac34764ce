// The gatewayMgr extension from page scripts, over a gateway client that records: the page's
// parameters, the media the capture side hands over, and the status codes back to the page.
#include "HandlerPage.h"
#include "RecordingGatewayManager.h"

#include "extensions/MacGatewayMgrJsExtHandler.h"

#include "bridge_gateway/MacGatewayManager.h"
#include "webrtc/testing/ScriptedWebRtc.h"

#include <algorithm>

#include <thread>

class GatewayMgrExtensionTest : public HandlerPage {
 protected:
  void SetUp() override {
    HandlerPage::SetUp();
    auto owned = std::make_unique<RecordingGatewayManager>();
    gateway = owned.get();
    handler = new CMacGatewayMgrJsExtHandler(nullptr, std::move(owned));
    start({{"gatewayMgr", "gatewayMgr.js", handler}});
  }
  std::string call(const std::string& code) { return eval("quenthApp.gatewayMgr." + code); }

  RecordingGatewayManager* gateway = nullptr;
  CefRefPtr<CMacGatewayMgrJsExtHandler> handler;
};

TEST_F(GatewayMgrExtensionTest, ThePagesParametersReachTheGatewayClient) {
  EXPECT_EQ(call("initClient({appId: 'app', userId: 'u7', reactiveMode: true, websocketFallback: true,"
                 " forcedWebsocketFallback: false})"),
            "boolean true");
  EXPECT_EQ(call("initClient({})"), "boolean true");
  EXPECT_EQ(call("initClient()"), "boolean true");
  EXPECT_EQ(call("initClient({appId: 5, websocketFallback: null, reactiveMode: 'yes'})"), "boolean true");
  ASSERT_EQ(gateway->inits.size(), 4u);
  const auto& full = gateway->inits[0];
  EXPECT_EQ(full.appId, "app");
  EXPECT_EQ(full.userId, "u7");
  EXPECT_TRUE(full.reactiveMode);
  EXPECT_TRUE(full.websocketFallback);
  EXPECT_FALSE(full.forcedWebsocketFallback);
  EXPECT_TRUE(full.alias.empty());
  // An empty object turns reactive mode off; no object at all keeps it on.
  EXPECT_EQ(gateway->inits[1].appId, "");
  EXPECT_FALSE(gateway->inits[1].reactiveMode);
  EXPECT_TRUE(gateway->inits[2].reactiveMode);
  EXPECT_EQ(gateway->inits[3].appId, "");
  EXPECT_FALSE(gateway->inits[3].websocketFallback);
  EXPECT_FALSE(gateway->inits[3].reactiveMode);

  gateway->result = false;
  EXPECT_EQ(call("registerClient({gatewayUrl: 'wss://gw.example.com/ws', deviceId: 'd', clientId: 'c', token: 'secret-token'})"),
            "boolean false");
  ASSERT_EQ(gateway->registrations.size(), 1u);
  EXPECT_EQ(gateway->registrations[0].gatewayUrl, "wss://gw.example.com/ws");
  EXPECT_EQ(gateway->registrations[0].deviceId, "d");
  EXPECT_EQ(gateway->registrations[0].clientId, "c");
  EXPECT_EQ(gateway->registrations[0].token, "secret-token");
  EXPECT_EQ(call("unRegisterClient()"), "boolean false");
  EXPECT_EQ(logText().find("secret-token"), std::string::npos);
}

TEST_F(GatewayMgrExtensionTest, BitRateAndStatistics) {
  EXPECT_EQ(call("setPublishedVideoMaxBitRate(800000)"), "boolean true");
  EXPECT_EQ(call("setPublishedVideoMaxBitRate()"), "boolean true");  // nothing passed on
  EXPECT_EQ(call("getPublisherStats(0)"), "string \"{\\\"av\\\":1}\"");
  EXPECT_EQ(call("getPublisherStats(2)"), "string \"{\\\"screen\\\":1}\"");
  EXPECT_EQ(gateway->bitRates, (std::vector<int>{800000}));
}

TEST_F(GatewayMgrExtensionTest, WrongCallsReachNothing) {
  const std::pair<const char*, const char*> calls[] = {
      {"initClient('app')", "boolean false"},
      {"initClient([1, 2])", "boolean false"},
      {"registerClient(7)", "boolean false"},
      {"setPublishedVideoMaxBitRate('fast')", "boolean false"},
      {"setPublishedVideoMaxBitRate(1.5)", "boolean false"},
      {"getPublisherStats()", "undefined undefined"},
      {"getPublisherStats('x')", "undefined undefined"},
      {"setStreamClientStatusCallback()", "boolean false"},
  };
  for (const auto& [code, result] : calls) EXPECT_EQ(call(code), result) << code;
  EXPECT_TRUE(gateway->inits.empty());
  EXPECT_TRUE(gateway->registrations.empty());
  EXPECT_TRUE(gateway->bitRates.empty());
  const std::string log = logText();
  for (const char* name : {"initClient", "registerClient", "setPublishedVideoMaxBitRate", "getPublisherStats",
                           "setStreamClientStatusCallback"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
}

TEST_F(GatewayMgrExtensionTest, StatusCodesReachThePageOnItsThread) {
  ASSERT_EQ(gateway->sink, handler.get());
  // Before any callback: the status code is dropped with a line, the others silently.
  gateway->sink->callStreamClientStatusCallback(3);
  gateway->sink->callStreamClientConnStatusCallback(4);
  gateway->sink->callStreamClientIceStatusCallback(2);
  const std::string before = logText();
  EXPECT_NE(before.find("callStreamClientStatusCallback No callback handler"), std::string::npos);
  EXPECT_EQ(before.find("callStreamClientConnStatusCallback"), std::string::npos);
  EXPECT_EQ(before.find("callStreamClientIceStatusCallback"), std::string::npos);

  run("quenthApp.gatewayMgr.setStreamClientStatusCallback(function (c) { quenthApp.probe.report('status ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientConnStatusCallback(function (c) { quenthApp.probe.report('conn ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientIceStatusCallback(function (c) { quenthApp.probe.report('ice ' + c); });");
  std::thread([this] {
    gateway->sink->callStreamClientConnStatusCallback(3);
    gateway->sink->callStreamClientIceStatusCallback(3);
    gateway->sink->callStreamClientStatusCallback(5);
  }).join();
  EXPECT_TRUE(reports().empty());
  engine->RunUntilIdle();
  EXPECT_EQ(reports(), (std::vector<std::string>{"conn 3", "ice 3", "status 5"}));
  // What is no function is kept, and the code it would get is dropped.
  EXPECT_EQ(call("setStreamClientStatusCallback('nope')"), "boolean true");
  clearReports();
  gateway->sink->callStreamClientStatusCallback(3);
  engine->RunUntilIdle();
  EXPECT_TRUE(reports().empty());
}

TEST_F(GatewayMgrExtensionTest, MediaFromTheCaptureSide) {
  CBuffer<std::byte> one(1);
  handler->consumeAudioBuffer(one);
  CBuffer<std::byte> block(4);
  for (size_t i = 0; i < 4; ++i) block.bytes[i] = std::byte(0xA0 + i);
  block.consume(1);  // what was taken from the front is not sent
  handler->consumeAudioBuffer(block);
  ASSERT_EQ(gateway->audio.size(), 2u);
  EXPECT_TRUE(gateway->audio[0].bytes.empty());
  EXPECT_EQ(gateway->audio[0].first, 0);
  EXPECT_EQ(gateway->audio[1].bytes, (std::vector<unsigned char>{0xA2, 0xA3}));
  EXPECT_EQ(gateway->audio[1].first, 2);

  // A camera frame of 4 x 2 pixels: width first, as captured.
  std::vector<std::byte> camera(4 * 2 * 3, std::byte(7));
  handler->consumeVideoBuffer({camera.data(), camera.size()}, 4, 2);
  ASSERT_EQ(gateway->video.size(), 1u);
  EXPECT_EQ(gateway->video[0].first, 4);
  EXPECT_EQ(gateway->video[0].second, 2);
  EXPECT_EQ(gateway->video[0].bytes.size(), camera.size());
  camera[0] = std::byte(9);
  EXPECT_EQ(gateway->video[0].bytes[0], 7);  // a copy

  // Screen frames go on as they are, unless they are shorter than they claim.
  std::vector<std::byte> screen(2 * 3 * 4);
  handler->consumeScreenShareBuffer({screen.data(), screen.size()}, 2, 3);
  handler->consumeScreenShareBuffer({screen.data(), screen.size() - 1}, 2, 3);
  handler->consumeScreenShareBuffer({screen.data(), screen.size()}, -2, 3);
  ASSERT_EQ(gateway->screens.size(), 1u);
  EXPECT_EQ(gateway->screens[0].data, screen.data());
  EXPECT_EQ(gateway->screens[0].first, 2);
  EXPECT_EQ(gateway->screens[0].second, 3);
  EXPECT_NE(logText().find("consumeScreenShareBuffer dropped a frame of 23 bytes for 3x2"), std::string::npos);
  handler->consumeScreenShareAudioBuffer({screen.data(), 10});
  ASSERT_EQ(gateway->screenAudio.size(), 1u);
  EXPECT_EQ(gateway->screenAudio[0].first, 10);

  handler->startAudioStream(48000, 1);
  handler->initVideoStream(640, 480, 15);
  handler->startVideoStream();
  handler->initScreenShareStream(1280, 720, 5);
  handler->startScreenShareStream();
  handler->startScreenShareAudioStream(48000, 1);
  handler->stopScreenShareAudioStream();
  handler->stopScreenShareStream();
  handler->stopVideoStream();
  handler->stopAudioStream();
  EXPECT_EQ(gateway->calls,
            (std::vector<std::string>{"startAudioStream 48000 1", "initVideoStream 640 480 15", "startVideoStream",
                                      "initScreenShareStream 1280 720 5", "startScreenShareStream",
                                      "startScreenShareAudioStream 48000 1", "stopScreenShareAudioStream",
                                      "stopScreenShareStream", "stopVideoStream", "stopAudioStream"}));
}

// The same calls through the application's gateway client, on the scripted WebRTC client layer.
class GatewayMgrOnTheGatewayClientTest : public HandlerPage {
 protected:
  void SetUp() override {
    HandlerPage::SetUp();
    handler = new CMacGatewayMgrJsExtHandler(nullptr, std::make_unique<CMacGatewayManager>(nullptr, platform));
    start({{"gatewayMgr", "gatewayMgr.js", handler}});
  }

  std::shared_ptr<webrtc::testing::ScriptedWebRtcPlatform> platform =
      std::make_shared<webrtc::testing::ScriptedWebRtcPlatform>();
  CefRefPtr<CMacGatewayMgrJsExtHandler> handler;
};

TEST_F(GatewayMgrOnTheGatewayClientTest, ThePageRegistersAndHearsTheCameraStreamConnect) {
  run("quenthApp.gatewayMgr.setStreamClientStatusCallback(function (c) { quenthApp.probe.report('status ' + c); });"
      "quenthApp.gatewayMgr.setStreamClientConnStatusCallback(function (c) { quenthApp.probe.report('conn ' + c); });");
  EXPECT_EQ(eval("quenthApp.gatewayMgr.initClient({appId: 'app-1', userId: 'user-7', reactiveMode: true})"), "boolean true");
  eval("quenthApp.gatewayMgr.registerClient({gatewayUrl: 'wss://gateway.test/ws', deviceId: 'device-3',"
       " clientId: 'client-4', token: 'token-5'})");
  auto client = platform->lastClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->parameters().gatewayUrl, "wss://gateway.test/ws");
  EXPECT_EQ(client->parameters().applicationId, "app-1");
  EXPECT_EQ(client->parameters().userId, "user-7");
  EXPECT_EQ(client->parameters().deviceId, "device-3");
  EXPECT_EQ(client->parameters().clientId, "client-4");
  EXPECT_EQ(client->tokens(), std::vector<std::string>{"token-5"});
  client->grantRegistration();

  // The camera handler's start, then the gateway connects the camera's upstream.
  handler->initVideoStream(640, 360, 15);
  handler->startVideoStream();
  auto connections = client->channel()->connections();
  ASSERT_EQ(connections.size(), 1u);
  connections[0]->raise(webrtc::ConnectionState::kConnected);
  engine->RunUntilIdle();
  auto got = reports();
  EXPECT_NE(std::find(got.begin(), got.end(), "conn 4"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "status 3"), got.end());
  EXPECT_EQ(eval("typeof quenthApp.gatewayMgr.getPublisherStats(0)"), "string \"string\"");
}
