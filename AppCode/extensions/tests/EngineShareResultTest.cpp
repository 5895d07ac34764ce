// The engine's own share on the scripted desktop: the dialog's choice is applied to the desktop's
// windows as they are now, and shared windows are raised, a shared screen raises nothing.
#include "extensions/MacScreenShareSession.h"

#include "desktop/testing/ScriptedDesktop.h"
#include "media_screen/testing/RecordingScreenConsumer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using desktop::testing::CScriptedDesktop;

class EngineShareResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_shared<CScriptedDesktop>();
    desktop::IDesktop::setSystemForTests(desktop);
    desktop->addDisplay({0, 0, 640, 480}, {10, 20, 30, 255});
    desktop->addApplication("Editor", 1);
    notes = desktop->addWindow(1, "Notes", {10, 10, 100, 100}, {255, 0, 0, 255});
    desktop->addApplication("Mail", 2);
    inbox = desktop->addWindow(2, "Inbox", {20, 20, 100, 100}, {0, 0, 255, 255});
  }
  void TearDown() override { desktop::IDesktop::setSystemForTests(nullptr); }

  // The result that chooses the window of that title, or the first display for a screen share.
  TScreenShareDialogResult choose(CMacScreenShareSession& session, int32_t type, const std::string& title) {
    MacScreenCameraManager& manager = session.manager();
    manager.RefreshWindowAndAppLists();
    long displays = 0;
    manager.GetTopmostWindowList(&displays);
    TScreenShareDialogResult result;
    result.captureType = type;
    result.windows.assign(manager.windowList.size(), 0);
    result.applications.assign(manager.applicationList.size(), 0);
    for (size_t i = 0; i < manager.windowList.size(); ++i) {
      if (manager.windowList[i].name.find(title) != std::string::npos) result.windows[i] = 1;
    }
    if (type == NsQuenth::kScreen) result.windows[0] = 1;
    result.engineScreenShare = true;
    return result;
  }
  desktop::WindowNumber front() { return desktop->onScreenWindows().front().number; }

  std::shared_ptr<CScriptedDesktop> desktop;
  std::shared_ptr<CScreenCameraAppStub> app = std::make_shared<CScreenCameraAppStub>();
  CRecordingScreenConsumer consumer;
  desktop::WindowNumber notes = 0;
  desktop::WindowNumber inbox = 0;
};

TEST_F(EngineShareResultTest, SharedWindowsComeToTheFrontAndAScreenShareRaisesNothing) {
  const struct {
    int32_t type;
    const char* title;
    bool raised;
  } cases[] = {{NsQuenth::kWindows, "Notes", true}, {NsQuenth::kScreen, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    desktop->raiseWindow(inbox);
    ASSERT_EQ(front(), inbox);
    CMacScreenShareSession session(app, true, false);
    session.prepare(&consumer, {}, {L"Velnor Quenth"});
    session.applyEngineShareResult(choose(session, c.type, c.title));
    EXPECT_EQ(session.manager().camera->captureType(), c.type);
    EXPECT_EQ(front(), c.raised ? notes : inbox);
  }
}

}  // namespace
