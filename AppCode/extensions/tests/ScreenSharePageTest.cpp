// A screen share from a page script through the platform's capture engine, on the scripted
// desktop: the share dialog's result picks the display, whose pixels reach the page at its pace.
#include "PageFixture.h"
#include "PlatformScreenShare.h"
#include "RecordingScreenShareHost.h"


#include "desktop/testing/ScriptedDesktop.h"

#include <gtest/gtest.h>

namespace {

using desktop::testing::CScriptedDesktop;
class ScreenSharePageTest : public pagetest::PageFixture {
 protected:
  void SetUp() override {
    scripted->addDisplay({0, 0, 640, 400}, {200, 30, 30, 255});
    scripted->addDisplay({640, 0, 320, 240}, {20, 40, 220, 255});
    desktop::IDesktop::setSystemForTests(scripted);
    handler = pagetest::platformScreenHandler(&host);
    startPage(pagetest::screenExtensions(handler));
  }
  void TearDown() override {
    PageFixture::TearDown();
    handler = nullptr;
    desktop::IDesktop::setSystemForTests(nullptr);
  }

  std::shared_ptr<CScriptedDesktop> scripted = std::make_shared<CScriptedDesktop>();
  CRecordingScreenShareHost host;
  CefRefPtr<MacScreenCameraManagerJsExtHandler> handler;
};

TEST_F(ScreenSharePageTest, TheChosenDisplayReachesThePage) {
  // The dialog listed both displays and the second was chosen.
  host.result = TScreenShareDialogResult{NsQuenth::kScreen, {}, {0, 1}, false, 0, false, false, false};
  run(R"(var cam = {camId: 0}, frames = [];
         quenthApp.ScreenCameraManager.initScreenCamFromDlgResult({}, true, false);
         quenthApp.ScreenCamera.startScreenCamera(cam, 8, function (w, h, buffer, cursor) {
           var px = new Uint8Array(buffer), i = (Math.floor(h / 2) * w + Math.floor(w / 2)) * 4;
           frames.push([w, h, buffer.byteLength, px[i], px[i + 1], px[i + 2], typeof cursor.x]);
         });)");
  EXPECT_FALSE(host.result) << "the result was applied";
  ASSERT_TRUE(pumpUntil([&] { return eval("frames.length").asInt() >= 3; })) << eval("frames.length").asInt();
  EXPECT_EQ(eval("JSON.stringify(frames[2])").asString(), R"([320,240,307200,20,40,220,"number"])");
  EXPECT_EQ(eval("JSON.stringify(quenthApp.ScreenCamera.getScreenCameraDimension(cam))").asString(),
            R"({"cx":320,"cy":240})");
  EXPECT_TRUE(eval("quenthApp.ScreenCamera.stopScreenCamera(cam)").asBool());
  EXPECT_TRUE(pumpUntil([&] {
    const auto c = handler->deliveryCounts(0);
    return c.delivered + c.dropped == c.produced;
  }));
  EXPECT_GE(handler->deliveryCounts(0).delivered, 3u);
}

}  // namespace
