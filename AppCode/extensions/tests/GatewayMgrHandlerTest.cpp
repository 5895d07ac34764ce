// The gatewayMgr handler in the in-process engine: the media the capture side hands over to a
// gateway client that records, which needs no page. The page's calls run on WebKit in
// GatewayMgrExtensionTest (over the recording client) and GatewayMgrOnTheGatewayClientTest (over
// the application's gateway client).
#include "HandlerPage.h"
#include "RecordingGatewayManager.h"

#include "extensions/MacGatewayMgrJsExtHandler.h"



class GatewayMgrMediaTest : public HandlerPage {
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

TEST_F(GatewayMgrMediaTest, MediaFromTheCaptureSide) {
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
