// The update dialogs: modal runs, "Update" reaching the page, the details dialog, Tab order and
// the up-to-date notice.
#include "FakeMeetingBrowser.h"

#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "ui/MacUpdateWindowDialog.h"

#include <gtest/gtest.h>

namespace {
class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSMainQueue::main().resetForTesting();
    NSApplication::sharedApplication().resetForTesting();
    browser = new FakeMeetingBrowser(nullptr);
    setUpdateRequestBrowser([this]() -> CefRefPtr<CefBrowser> { return open ? browser : nullptr; });
    // What the browser client does when an optional update is found.
    windowDialog = std::make_shared<MacUpdateWindowDialog>(TUpdateDialogKind::small);
    windowDialog->setVersionString(L"4.2.1");
    windowDialog->loadWindow();
    small = static_cast<MacUpdateWindowDialog*>(windowDialog.get());
  }
  void TearDown() override {
    windowDialog.reset();
    expandWindowDialog.reset();
    NSMainQueue::main().resetForTesting();
    setUpdateRequestBrowser(nullptr);
  }
  UpdateDialogViewController& content(MacUpdateWindowDialog* dialog) {
    return *dialog->updateController()->updateDialogViewController();
  }
  static void press(NSButton* button) {
    NSWindow* window = button->window();
    ASSERT_NE(window, nullptr);
    const NSRect r = button->convertRectToWindow(button->bounds());
    NSPointer(*window).click(NSPoint{r.x + r.width / 2, r.y + r.height / 2});
  }
  CefRefPtr<FakeMeetingBrowser> browser;
  bool open = true;
  MacUpdateWindowDialog* small = nullptr;
};

TEST_F(UpdateDialogTest, TheSmallDialogRunsModallyWithItsTextsAndUpdateTellsThePage) {
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), small->window());
  UpdateDialogViewController& c = content(small);
  EXPECT_EQ(c.mUpdateButton->title, "Update");
  EXPECT_EQ(c.mNotNowButton->title, "Not now");
  EXPECT_EQ(c.mUpdateAppLabel->string, "Would you like to update your application?");
  EXPECT_EQ(c.mUpdateLabel->font.name, "Velnor Clean Bold");
  ASSERT_NE(c.findExpandButton(), nullptr);
  EXPECT_EQ(c.findExpandButton()->accessibilityLabel, "Show more details");
  EXPECT_EQ(small->window()->firstResponder(), c.mUpdateButton);
  press(c.mUpdateButton);
  EXPECT_EQ(browser->sent, (TSentMessages{{"updateclicked", ""}}));
  EXPECT_FALSE(small->window()->isClosed());  // it stays until the renderer answers
  open = false;
  press(c.mUpdateButton);
  EXPECT_EQ(browser->sent.size(), 1u);
}

// Assistive tools read the texts through the buttons' help; titles never take the keyboard.
TEST_F(UpdateDialogTest, TextsAreReadThroughTheButtonsAndTitlesNeverTakeTheKeyboard) {
  UpdateDialogViewController& c = content(small);
  NSWindow* window = small->window();
  for (NSView* text : {c.mUpdateLabel, c.mUpdateMacLabel, c.mUpdateTitle, c.mDialogTitle}) {
    EXPECT_EQ(text->accessibilityRole, "staticText");
    EXPECT_FALSE(text->accessibilityElement);
  }
  EXPECT_FALSE(c.mUpdateLabel->refusesFirstResponder);
  EXPECT_TRUE(c.mUpdateTitle->refusesFirstResponder);
  for (NSView* button : {static_cast<NSView*>(c.mUpdateButton), static_cast<NSView*>(c.mNotNowButton),
                         static_cast<NSView*>(c.findExpandButton())}) {
    EXPECT_TRUE(button->accessibilityElement);
  }
  EXPECT_EQ(window->initialFirstResponder(), c.mUpdateButton);
  window->makeFirstResponder(c.mDialogTitle);
  EXPECT_EQ(window->firstResponder(), c.mUpdateButton);

  press(c.findExpandButton());
  UpdateDialogViewController& d = content(static_cast<MacUpdateWindowDialog*>(expandWindowDialog.get()));
  for (NSView* text : {d.mUpdateLabel, d.mUpdateMacLabel, d.mDialogTitle, d.mVersionLabel, d.versionNum}) {
    EXPECT_FALSE(text->accessibilityElement);
    EXPECT_TRUE(text->refusesFirstResponder);
  }
  EXPECT_EQ(d.mUpdateButton->window()->initialFirstResponder(), d.mUpdateButton);

  MacNoUpdateAvailableController notice;
  EXPECT_FALSE(notice.mLabel().accessibilityElement);
  EXPECT_TRUE(notice.mOKButton().accessibilityElement);
}

TEST_F(UpdateDialogTest, NotNowClosesTheDialogAndReleasesIt) {
  std::weak_ptr<UpdateWindowDialog> weak = windowDialog;
  press(content(small).mNotNowButton);
  EXPECT_EQ(windowDialog, nullptr);
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), nullptr);
  NSMainQueue::main().runPending();
  EXPECT_TRUE(weak.expired());
}

TEST_F(UpdateDialogTest, DetailsReplaceTheSmallDialogOnceAndShowTheVersion) {
  press(content(small).findExpandButton());
  EXPECT_EQ(windowDialog, nullptr);
  ASSERT_NE(expandWindowDialog, nullptr);
  auto* detailed = static_cast<MacUpdateWindowDialog*>(expandWindowDialog.get());
  EXPECT_EQ(content(detailed).versionNum->string, "4.2.1");
  EXPECT_EQ(content(detailed).mVersionLabel->string, "Version = ");
  EXPECT_EQ(detailed->window()->accessibilityTitle, "Velnor Quenth Update Details");
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), detailed->window());
  NSMainQueue::main().runPending();

  // A second small dialog's details button keeps the detailed dialog there is.
  windowDialog = std::make_shared<MacUpdateWindowDialog>(TUpdateDialogKind::small);
  windowDialog->loadWindow();
  press(content(static_cast<MacUpdateWindowDialog*>(windowDialog.get())).findExpandButton());
  EXPECT_EQ(expandWindowDialog.get(), detailed);
  press(content(detailed).mNotNowButton);
  EXPECT_EQ(expandWindowDialog, nullptr);
}

TEST_F(UpdateDialogTest, TabMovesRoundTheRingOfEachDialog) {
  UpdateDialogViewController& c = content(small);
  NSWindow* window = small->window();
  NSButton* details = c.findExpandButton();
  EXPECT_TRUE(NSEvent::dispatchKeyDown(window, kVK_Tab));
  EXPECT_EQ(window->firstResponder(), c.mNotNowButton);
  EXPECT_TRUE(NSEvent::dispatchKeyDown(window, kVK_Tab));
  EXPECT_EQ(window->firstResponder(), details);
  EXPECT_TRUE(NSEvent::dispatchKeyDown(window, kVK_Tab));
  EXPECT_EQ(window->firstResponder(), c.mUpdateButton);
  NSWindow other;
  EXPECT_FALSE(NSEvent::dispatchKeyDown(&other, kVK_Tab));  // another window's Tab passes
  EXPECT_FALSE(NSEvent::dispatchKeyDown(window, 36));       // so does any other key

  press(details);
  auto* detailed = static_cast<MacUpdateWindowDialog*>(expandWindowDialog.get());
  UpdateDialogViewController& d = content(detailed);
  NSWindow* big = detailed->window();
  big->makeFirstResponder(d.mNotNowButton);
  EXPECT_TRUE(NSEvent::dispatchKeyDown(big, kVK_Tab));
  EXPECT_EQ(big->firstResponder(), d.mUpdateButton);
}

TEST_F(UpdateDialogTest, ClosedDialogsLeaveNoKeyMonitorBehind) {
  const size_t before = NSEvent::monitorCount();
  press(content(small).mNotNowButton);
  NSMainQueue::main().runPending();
  EXPECT_EQ(NSEvent::monitorCount(), before - 1);
}

TEST_F(UpdateDialogTest, TheUpToDateNoticeShowsWithoutAModalRunAndClosesOnOk) {
  MacNoUpdateAvailableController notice;
  notice.showWindow();
  EXPECT_EQ(notice.window().title(), "Velnor Quenth Update");
  EXPECT_EQ(notice.window().firstResponder(), &notice.mOKButton());
  EXPECT_EQ(notice.mOKButton().accessibilityHelp,
            "Velnor Quenth app is up to date. Please check for updates at a later date. Click OK to close this dialog");
  EXPECT_EQ(NSApplication::sharedApplication().modalWindow(), small->window());
  press(&notice.mOKButton());
  EXPECT_TRUE(notice.window().isClosed());
}
}  // namespace
