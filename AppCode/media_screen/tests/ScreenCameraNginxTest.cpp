// A 1366-pixel display shared as VP6 onto a stream published through the page's RTMP connection
// to nginx: FFmpeg reads nginx's recording back with the halves of the picture in their places
// on every row.
#include "ScreenCameraFixture.h"

#include "bridge/IConnectionHandler.h"
#include "bridge/RtmpConnectionHandler.h"
#include "bridge/testing/RecordingMeetingConn.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using Page = CRecordingMeetingConn;

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

Json::Value parseJson(const std::string& text) {
  Json::Value out;
  std::istringstream in(text);
  in >> out;
  return out;
}

Page::Match streamStatus(const std::string& nsId, const std::string& code) {
  return [nsId, code](const Json::Value& event) {
    return event["type"] == "NsSync" && event["method"] == "onStatus" && event["nsId"] == nsId &&
           event["status"]["code"] == code;
  };
}

TEST_F(ScreenCameraFixture, ScreenVideoThroughNginxDecodesUnsheared) {
  quenth::testpeers::NginxRtmpOptions options;
  options.applications[0].record = "all";
  quenth::testpeers::NginxRtmpServer server(options);
  QUENTH_START_PEER(server.Start());
  Page page;
  auto publisher = IConnectionHandler::createConnectionHandler(kConnectionType_Rtmp, &page);
  ASSERT_TRUE(publisher->handleCommand(
      parseJson(R"({"type": "NCFunc", "method": "connect", "url": ")" + server.Url("live") + R"(", "params": {}})")));
  ASSERT_TRUE(page.waitForEvent(Page::connectionStatus("NetConnection.Connect.Success"))) << server.CollectLogs();
  ASSERT_TRUE(publisher->handleCommand(parseJson(R"({"type": "NCFunc", "method": "createNetStream", "nsId": "pub"})")));
  ASSERT_TRUE(page.waitForEvent(streamStatus("pub", "Success"))) << server.CollectLogs();
  ASSERT_TRUE(publisher->handleCommand(
      parseJson(R"({"type": "NSFunc", "nsId": "pub", "method": "publish", "streamName": "screen"})")));
  ASSERT_TRUE(page.waitForEvent(streamStatus("pub", "NetStream.Publish.Start"))) << server.CollectLogs();

  auto* rtmp = dynamic_cast<CRtmpConnectionHandler*>(publisher.get());
  ASSERT_NE(rtmp, nullptr);
  app.forwardTo([rtmp](const std::string& id, const CBuffer<std::byte>& data,
                       std::chrono::milliseconds time) { return rtmp->sendVideoDataToStream(id, data, time); },
                [rtmp](const std::string& id, const std::string& name, Json::Value&& params) {
                  return rtmp->sendCommandToStream(id, name, std::move(params));
                });
  desktop->addDisplay({0, 0, kWidth, kHeight}, kBlue);
  desktop->addApplication("Editor", 10);
  desktop->addWindow(10, "Left half", {0, 0, kWidth / 2, kHeight}, kRed);
  CScreenCamera& camera = makeEngine(false);
  shareDisplay(1);
  ASSERT_TRUE(camera.setCompressorParameters(kVideoVp6, 1000000, 4, 80));
  ASSERT_TRUE(camera.setTargetStreamId("pub"));
  ASSERT_TRUE(camera.start(8));
  constexpr size_t kFrames = 5;
  ASSERT_TRUE(app.waitForVideos(kFrames));
  ASSERT_TRUE(app.waitForCommands(1));
  ASSERT_TRUE(camera.stop());
  EXPECT_TRUE(publisher->handleCommand(parseJson(R"({"type": "NSFunc", "nsId": "pub", "method": "stop"})")));

  const auto recording = server.MediaDirectory("live") / "screen.flv";
  const auto probe = quenth::testpeers::WaitForEntries(
      [&] {
        auto result = quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                                      "-show_entries", "stream=codec_name,width,height", "-of",
                                                      "csv=p=0", recording.string()},
                                                     std::chrono::seconds(30));
        return result.output.find("vp6f") != std::string::npos ? result.output : std::string();
      },
      1, std::chrono::seconds(20));
  ASSERT_NE(probe.find("vp6f,1366,768"), std::string::npos) << probe << server.CollectLogs();

  quenth::testpeers::TempDirectory folder("screen-decode");
  const auto raw = folder.Path() / "last.rgb";
  const auto decode = quenth::testpeers::RunProgram(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", recording.string(), "-frames:v", "1", "-f", "rawvideo",
       "-pix_fmt", "rgb24", raw.string()},
      std::chrono::seconds(60));
  ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3);
  auto at = [&](int x, int y) { return rgb.data() + (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3; };
  for (int y : {4, 384, 763}) {
    const uint8_t* left = at(kWidth / 2 - 14, y);
    const uint8_t* right = at(kWidth / 2 + 14, y);
    EXPECT_GT(left[0], 200) << y;
    EXPECT_LT(left[2], 60) << y;
    EXPECT_LT(right[0], 60) << y;
    EXPECT_GT(right[2], 200) << y;
  }
}

}  // namespace
