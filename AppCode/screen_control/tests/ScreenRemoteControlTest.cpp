// Remote control against a scripted engine and desktop, playing into a recording injector: where
// pointer actions land, which clicks a window share refuses, the key rules, and that nothing is
// played unless the participant allows control.
#include "screen_control/ScreenRemoteControl.h"

#include "desktop/testing/ScriptedDesktop.h"
#include "desktopinput/testing/RecordingInputInjector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using desktopinput::testing::CRecordingInputInjector;
using desktopinput::testing::TPostedEvent;

namespace {
constexpr auto kWait = 10s;
constexpr desktopinput::KeyCode kKeyA = 38;
constexpr desktopinput::KeyCode kKeyB = 56;
constexpr desktopinput::KeyCode kKeySemicolon = 47;
constexpr uint32_t kShift = desktopinput::kModifierShift;
constexpr uint32_t kControl = desktopinput::kModifierControl;

struct TEngineState {
  std::atomic<bool> allowed{true};
  SRECT rect{0, 1920, 0, 1080};
  bool isDisplay = true;
  NsQuenth::CaptureType type = NsQuenth::kScreen;
  std::atomic<bool> focused{true};
  std::mutex mutex;
  desktop::Point last;
  std::vector<desktop::AxRef> shared;
  std::vector<desktop::AxRef> menus;
  std::shared_ptr<desktop::testing::CScriptedDesktop> desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
};

bool containsElement(const std::vector<desktop::AxRef>& list, const desktop::AxRef& element) {
  return std::any_of(list.begin(), list.end(), [&](const desktop::AxRef& e) { return desktop::sameElement(e, element); });
}

// A desktop whose element under the pointer is whatever the test puts there.
class CPointedDesktop final : public desktop::testing::CScriptedDesktop {
 public:
  desktop::AxRef elementAtPosition(const desktop::Point&) override { return under; }
  desktop::AxRef under;
};

desktop::testing::ScriptedElementRef element(const char* role) {
  auto made = std::make_shared<desktop::testing::CScriptedElement>();
  made->attributes[desktop::ax::kRole] = std::string(role);
  return made;
}

class CScriptedTarget final : public IRemoteControlTarget {
 public:
  explicit CScriptedTarget(std::shared_ptr<TEngineState> state) : state_(std::move(state)) {}
  bool controlAllowed() override { return state_->allowed; }
  SRECT shareSourceRect() override { return state_->rect; }
  bool shareSourceIsDisplay() override { return state_->isDisplay; }
  NsQuenth::CaptureType captureType() override { return state_->type; }
  desktop::Point lastMousePosition() override {
    std::lock_guard lock(state_->mutex);
    return state_->last;
  }
  void setLastMousePosition(const desktop::Point& position) override {
    std::lock_guard lock(state_->mutex);
    state_->last = position;
  }
  bool isSharedWindowElement(const desktop::AxRef& element) override { return containsElement(state_->shared, element); }
  bool isMenuElement(const desktop::AxRef& element) override { return containsElement(state_->menus, element); }
  bool sharingFocusedWindow() override { return state_->focused; }
  desktop::IDesktop& desktop() override { return *state_->desktop; }

 private:
  std::shared_ptr<TEngineState> state_;
};

TPostedEvent mouse(int32_t x, int32_t y, bool left = false) { return {TPostedEvent::kMouse, x, y, left, false, false, 0, false, 0, {}}; }
TPostedEvent key(desktopinput::KeyCode code, bool down, uint32_t modifiers = 0) {
  return {TPostedEvent::kKey, 0, 0, false, false, false, code, down, modifiers, {}};
}

class ScreenRemoteControlTest : public ::testing::Test {
 protected:
  std::unique_ptr<CScreenRemoteControl> make() {
    return std::make_unique<CScreenRemoteControl>(std::make_unique<CScriptedTarget>(state), [this] {
      ++injectorsMade;
      return std::make_unique<CRecordingInputInjector>(log);
    });
  }
  // The fraction of the 1920 x 1080 display at a pixel.
  static double fx(int x) { return x / 1920.0; }
  static double fy(int y) { return y / 1080.0; }

  std::shared_ptr<TEngineState> state = std::make_shared<TEngineState>();
  std::shared_ptr<CRecordingInputInjector::TLog> log = std::make_shared<CRecordingInputInjector::TLog>();
  std::atomic<int> injectorsMade{0};
  std::unique_ptr<CScreenRemoteControl> control = make();
};
}  // namespace

TEST_F(ScreenRemoteControlTest, PointerFractionsLandOnTheSharedDisplay) {
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kMove);
  control->mouseEvent(0.25, 0.5, IScreenRemoteControl::kLeftDown);
  control->mouseEvent(0.25, 0.5, IScreenRemoteControl::kLeftUp);
  EXPECT_EQ(log->waitFor(3, kWait), (std::vector<TPostedEvent>{mouse(960, 540), mouse(480, 540, true), mouse(480, 540)}));
  state->rect = {1920, 3200, 0, 1024};
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kMove);
  EXPECT_EQ(log->waitFor(4, kWait).back(), mouse(2560, 512));
}

TEST_F(ScreenRemoteControlTest, AWindowShareTakesClicksOnlyOnSharedWindows) {
  const auto shared = state->desktop->addWindow(1, "Shared", {100, 100, 400, 300}, {255, 0, 0, 255});
  state->desktop->addWindow(2, "Private", {600, 100, 400, 300}, {0, 255, 0, 255});
  state->shared = {state->desktop->windowElement(shared)};
  state->type = NsQuenth::kWindows;
  control->mouseEvent(fx(700), fy(200), IScreenRemoteControl::kLeftDown);
  control->mouseEvent(fx(700), fy(200), IScreenRemoteControl::kRightDown);
  control->mouseEvent(fx(1500), fy(900), IScreenRemoteControl::kLeftDown);
  control->mouseEvent(fx(200), fy(200), IScreenRemoteControl::kLeftDown);
  // Moves are not hit-tested; a drag that leaves the view lets go where the pointer was last seen.
  control->mouseEvent(fx(800), fy(200), IScreenRemoteControl::kMove);
  control->mouseEvent(-0.1, 0.5, IScreenRemoteControl::kMove);
  EXPECT_EQ(log->waitFor(3, kWait), (std::vector<TPostedEvent>{mouse(200, 200, true), mouse(800, 200, true), mouse(800, 200)}));
  EXPECT_FALSE(control->stopped());
}

TEST_F(ScreenRemoteControlTest, ADragLetGoOffTheViewIsReleasedInsideTheSharedArea) {
  state->rect = {100, 900, 100, 700};
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kLeftDown);
  // The local pointer has been seen off the shared area since.
  state->last = {1500, 20};
  control->mouseEvent(0.5, -0.2, IScreenRemoteControl::kMove);
  EXPECT_EQ(log->waitFor(2, kWait), (std::vector<TPostedEvent>{mouse(500, 400, true), mouse(900, 100)}));
}

TEST_F(ScreenRemoteControlTest, LeavingTheViewWithoutAButtonEndsRemoteControl) {
  control->mouseEvent(-0.5, 0.2, IScreenRemoteControl::kMove);
  EXPECT_TRUE(control->stopped());
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kMove);
  control->keyEvent(65, IScreenRemoteControl::kKeyDown);
  control->stop();
  EXPECT_TRUE(log->snapshot().empty());
}

TEST_F(ScreenRemoteControlTest, PositionsOutsideTheSharedAreaAreRefused) {
  control->mouseEvent(1.5, 0.5, IScreenRemoteControl::kLeftDown);
  control->mouseEvent(0.5, std::nan(""), IScreenRemoteControl::kLeftDown);
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kMove);
  EXPECT_EQ(log->waitFor(1, kWait), std::vector<TPostedEvent>{mouse(960, 540)});
  EXPECT_FALSE(control->stopped());
}

TEST_F(ScreenRemoteControlTest, KeysFollowTheLayoutAndTheModifierRules) {
  struct TCase {
    const char* what;
    std::vector<std::pair<int, IScreenRemoteControl::TAction>> keys;
    std::vector<TPostedEvent> posted;
  };
  using A = IScreenRemoteControl;
  const TCase cases[] = {
      {"a letter is typed completely", {{65, A::kKeyDown}}, {key(kKeyA, true), key(kKeyA, false)}},
      {"a page punctuation code", {{186, A::kKeyDown}}, {key(kKeySemicolon, true), key(kKeySemicolon, false)}},
      {"shift is held around the key", {{16, A::kKeyDown}, {65, A::kKeyDown}}, {key(kKeyA, true, kShift), key(kKeyA, false, kShift)}},
      {"a key-up lets go twice", {{65, A::kKeyUp}}, {key(kKeyA, false), key(kKeyA, false)}},
      {"codes from 300 are ignored", {{300, A::kKeyDown}, {66, A::kKeyDown}}, {key(kKeyB, true), key(kKeyB, false)}},
      {"no log-out shortcut",
       {{16, A::kKeyDown}, {17, A::kKeyDown}, {81, A::kKeyDown}, {65, A::kKeyDown}},
       {key(kKeyA, true, kShift | kControl), key(kKeyA, false, kShift | kControl)}},
  };
  for (const auto& c : cases) {
    log = std::make_shared<CRecordingInputInjector::TLog>();
    control = make();
    for (const auto& [code, action] : c.keys) control->keyEvent(code, action);
    EXPECT_EQ(log->waitFor(c.posted.size(), kWait), c.posted) << c.what;
    control->stop();
    EXPECT_EQ(log->snapshot().size(), c.posted.size()) << c.what;
  }
}

TEST_F(ScreenRemoteControlTest, AWindowShareTakesKeysOnlyWhileASharedWindowHasTheFocus) {
  state->type = NsQuenth::kApplications;
  state->focused = false;
  control->keyEvent(65, IScreenRemoteControl::kKeyDown);
  state->focused = true;
  control->keyEvent(66, IScreenRemoteControl::kKeyDown);
  EXPECT_EQ(log->waitFor(2, kWait), (std::vector<TPostedEvent>{key(kKeyB, true), key(kKeyB, false)}));
}

TEST_F(ScreenRemoteControlTest, NothingIsPlayedOrOpenedUntilTheParticipantAllowsControl) {
  state->allowed = false;
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kLeftDown);
  control->keyEvent(65, IScreenRemoteControl::kKeyDown);
  EXPECT_EQ(control->queued(), 0u);
  EXPECT_EQ(injectorsMade, 0);
  state->allowed = true;
  control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kMove);
  EXPECT_EQ(log->waitFor(1, kWait), std::vector<TPostedEvent>{mouse(960, 540)});
  control->stop();
  EXPECT_EQ(injectorsMade, 1);
}

TEST_F(ScreenRemoteControlTest, QueuedActionsArePlayedInOrderWhileMoreArrive) {
  constexpr int kMoves = 100;
  for (int i = 0; i < kMoves; ++i) control->mouseEvent(fx(i), 0.5, IScreenRemoteControl::kMove);
  const auto posted = log->waitFor(kMoves, kWait * 3);
  ASSERT_EQ(posted.size(), static_cast<size_t>(kMoves));
  for (int i = 0; i < kMoves; ++i) EXPECT_EQ(posted[static_cast<size_t>(i)].x, i);
}

TEST_F(ScreenRemoteControlTest, TheHitTestOfAnApplicationShareFollowsWindowsMenusAndTheMenuBar) {
  namespace ax = desktop::ax;
  auto pointed = std::make_shared<CPointedDesktop>();
  pointed->setAccessibility(true);
  state->desktop = pointed;
  const auto sharedWindow = element(ax::kRoleWindow);
  const auto otherWindow = element(ax::kRoleWindow);
  const auto button = element("AXButton");
  button->attributes[ax::kWindow] = desktop::AxRef(sharedWindow);
  const auto deepText = element("AXStaticText");
  const auto group = element("AXGroup");
  group->attributes[ax::kParent] = desktop::AxRef(sharedWindow);
  deepText->attributes[ax::kParent] = desktop::AxRef(group);
  const auto openMenu = element(ax::kRoleMenu);
  const auto menuItem = element(ax::kRoleMenuItem);
  menuItem->attributes[ax::kParent] = desktop::AxRef(openMenu);
  const auto strayMenu = element(ax::kRoleMenu);
  const auto systemServer = element(ax::kRoleApplication);
  systemServer->attributes[ax::kTitle] = std::string(CScreenRemoteControl::kSystemMenuProcess);
  const auto statusWindow = element(ax::kRoleWindow);
  statusWindow->attributes[ax::kParent] = desktop::AxRef(systemServer);
  state->shared = {sharedWindow};
  state->menus = {openMenu};
  struct TCase {
    const char* what;
    NsQuenth::CaptureType type;
    desktop::AxRef under;
    bool focused;
    bool accepted;
  };
  const TCase cases[] = {
      {"a shared window", NsQuenth::kWindows, sharedWindow, true, true},
      {"a window that is not shared", NsQuenth::kWindows, otherWindow, true, false},
      {"a control of a shared window", NsQuenth::kWindows, button, true, true},
      {"an element deep in a shared window", NsQuenth::kWindows, deepText, true, true},
      {"a menu in a window share", NsQuenth::kWindows, openMenu, true, false},
      {"nothing under the pointer", NsQuenth::kApplications, nullptr, true, false},
      {"an item of an open menu", NsQuenth::kApplications, menuItem, true, true},
      {"an open menu", NsQuenth::kApplications, openMenu, true, true},
      {"a menu that is not the application's", NsQuenth::kApplications, strayMenu, true, false},
      {"the dock", NsQuenth::kApplications, element(ax::kRoleDockItem), true, false},
      {"the menu bar of the shared application", NsQuenth::kApplications, element(ax::kRoleMenuBarItem), true, true},
      {"the menu bar of another application", NsQuenth::kApplications, element(ax::kRoleMenuBar), false, false},
      {"a window of the system's menu-bar process", NsQuenth::kApplications, statusWindow, true, true},
      {"a role that cannot be read", NsQuenth::kApplications, std::make_shared<desktop::testing::CScriptedElement>(), true, false},
  };
  for (const auto& c : cases) {
    log = std::make_shared<CRecordingInputInjector::TLog>();
    state->type = c.type;
    state->focused = c.focused;
    pointed->under = c.under;
    control = make();
    control->mouseEvent(0.5, 0.5, IScreenRemoteControl::kRightDown);
    control->mouseEvent(0.25, 0.25, IScreenRemoteControl::kMove);
    const auto posted = log->waitFor(c.accepted ? 2 : 1, kWait);
    ASSERT_FALSE(posted.empty()) << c.what;
    EXPECT_EQ(posted.front().right, c.accepted) << c.what;
    EXPECT_EQ(posted.size(), c.accepted ? 2u : 1u) << c.what;
    control->stop();
  }
}
