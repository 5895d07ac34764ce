// Remote control played through XTest into a private Xvfb: a window of the test receives the
// controller's click where the fractions put it, and the key the layout gives for a letter.
#include "screen_control/ScreenRemoteControl.h"

#include "desktop/testing/ScriptedDesktop.h"
#include "desktop/testing/XvfbServer.h"

#include <gtest/gtest.h>
// After the test framework: Xlib defines macros that its headers use as names.
#include "desktopinput/testing/XInputWindow.h"

#include <X11/keysym.h>

namespace {
class CDisplayTarget final : public IRemoteControlTarget {
 public:
  bool controlAllowed() override { return true; }
  SRECT shareSourceRect() override { return {0, 800, 0, 600}; }
  bool shareSourceIsDisplay() override { return true; }
  NsQuenth::CaptureType captureType() override { return NsQuenth::kScreen; }
  desktop::Point lastMousePosition() override { return last_; }
  void setLastMousePosition(const desktop::Point& position) override { last_ = position; }
  bool isSharedWindowElement(const desktop::AxRef&) override { return false; }
  bool isMenuElement(const desktop::AxRef&) override { return false; }
  bool sharingFocusedWindow() override { return true; }
  desktop::IDesktop& desktop() override { return desktop_; }

 private:
  desktop::Point last_;
  desktop::testing::CScriptedDesktop desktop_;
};
}  // namespace

TEST(X11RemoteControlTest, ClicksAndKeysReachAWindowOfThePrivateDisplay) {
  desktop::testing::CXvfbServer server(800, 600);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  desktopinput::testing::CXInputWindow input(server.displayName(), 800, 600);
  ASSERT_TRUE(input.ready());
  const std::string name = server.displayName();
  CScreenRemoteControl control(std::make_unique<CDisplayTarget>(),
                               [name] { return desktopinput::IInputInjector::openX11(name); });
  control.mouseEvent(0.25, 0.25, IScreenRemoteControl::kLeftDown);
  control.mouseEvent(0.25, 0.25, IScreenRemoteControl::kLeftUp);
  control.keyEvent(65, IScreenRemoteControl::kKeyDown);
  const auto press = input.nextOfType(ButtonPress);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 1u);
  EXPECT_EQ(press->xbutton.x, 200);
  EXPECT_EQ(press->xbutton.y, 150);
  ASSERT_TRUE(input.nextOfType(ButtonRelease));
  auto key = input.nextOfType(KeyPress);
  ASSERT_TRUE(key);
  EXPECT_EQ(XLookupKeysym(&key->xkey, 0), static_cast<KeySym>(XK_a));
  ASSERT_TRUE(input.nextOfType(KeyRelease));
  control.stop();
}
