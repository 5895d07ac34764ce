// A screen share from a page script through the platform's capture engine on a private X server:
// a window of a known colour on the shared display shows in the frames the page receives.
#include "PageFixture.h"
#include "PlatformScreenShare.h"
#include "RecordingScreenShareHost.h"


#include "desktop/X11Desktop.h"
#include "desktop/testing/XvfbServer.h"

#include <gtest/gtest.h>

namespace {

class ScreenShareX11Test : public pagetest::PageFixture {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    windows = std::make_unique<desktop::testing::CTestWindows>(
        QUENTH_TEST_WINDOWS, server.displayName(), std::vector<std::string>{"100,80,200,150,20a040,Shared,Quenth"},
        server.folder(), "windows");
    ASSERT_TRUE(windows->ready(error)) << error;
    auto x11 = desktop::CX11Desktop::open(server.displayName().c_str());
    ASSERT_TRUE(x11);
    desktop::IDesktop::setSystemForTests(x11);
    handler = pagetest::platformScreenHandler(&host);
    startPage(pagetest::screenExtensions(handler));
  }
  void TearDown() override {
    PageFixture::TearDown();
    handler = nullptr;
    desktop::IDesktop::setSystemForTests(nullptr);
    windows.reset();
  }

  desktop::testing::CXvfbServer server{640, 480};
  std::unique_ptr<desktop::testing::CTestWindows> windows;
  CRecordingScreenShareHost host;
  CefRefPtr<MacScreenCameraManagerJsExtHandler> handler;
};

TEST_F(ScreenShareX11Test, TheSharedDisplayShowsItsWindow) {
  host.result = TScreenShareDialogResult{NsQuenth::kScreen, {}, {1}, false, 0, false, false, false};
  run(R"(var cam = {camId: 0}, frames = [];
         quenthApp.ScreenCameraManager.initScreenCamFromDlgResult({}, true, false);
         quenthApp.ScreenCamera.startScreenCamera(cam, 8, function (w, h, buffer) {
           var px = new Uint8Array(buffer), i = (155 * w + 200) * 4;
           frames.push([w, h, buffer.byteLength, px[i], px[i + 1], px[i + 2]]);
         });)");
  ASSERT_TRUE(pumpUntil([&] { return eval("frames.length").asInt() >= 2; })) << logText();
  EXPECT_EQ(eval("JSON.stringify(frames[1])").asString(), "[640,480,1228800,32,160,64]");
  EXPECT_TRUE(eval("quenthApp.ScreenCamera.stopScreenCamera(cam)").asBool());
}

}  // namespace
