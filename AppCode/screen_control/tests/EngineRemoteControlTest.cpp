// Remote control as the screen capture engine makes it: a controller's actions reach the desktop
// only once the page has given the controller the screen.
#include "screen_control/ScreenRemoteControl.h"

#include "media_screen/MacScreenCamera.h"

#include "desktop/testing/ScriptedDesktop.h"
#include "desktopinput/testing/RecordingInputInjector.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using desktopinput::testing::CRecordingInputInjector;
using desktopinput::testing::TPostedEvent;

TEST(EngineRemoteControlTest, TheEnginesControllerDrivesTheSharedDisplayOnceAllowed) {
  auto scripted = std::make_shared<desktop::testing::CScriptedDesktop>();
  const desktop::DisplayId display = scripted->addDisplay({0, 0, 1920, 1080}, {0, 0, 0, 255});
  desktop::IDesktop::setSystemForTests(scripted);
  auto log = std::make_shared<CRecordingInputInjector::TLog>();
  std::atomic<int> made{0};
  CScreenRemoteControl::install([&] {
    ++made;
    return std::make_unique<CRecordingInputInjector>(log);
  });
  {
    CScreenCamera engine(nullptr, false, false);
    DesktopWindowInfo source;
    source.displayId = display;
    engine.SetScreenShareSource(&source);
    engine.onMouseDown(0.5, 0.5);
    engine.onKeyDown(65);
    engine.setControllerInfo(true, L"Controller");
    engine.onMouseMove(0.5, 0.5);
    EXPECT_EQ(log->waitFor(1, 10s),
              (std::vector<TPostedEvent>{{TPostedEvent::kMouse, 960, 540, false, false, false, 0, false, 0, {}}}));
    engine.setControllerInfo(false, L"");
    engine.onMouseDown(0.5, 0.5);
  }
  EXPECT_EQ(log->snapshot().size(), 1u);
  EXPECT_EQ(made, 1);
  IScreenRemoteControl::setFactory(nullptr);
  desktop::IDesktop::setSystemForTests(nullptr);
}
