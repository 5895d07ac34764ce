// The XTest injector on a private Xvfb: a focused window of the test receives the pointer, the
// buttons and the keys with their modifiers; the US layout of the server names the keys.
#include "desktopinput/InputInjector.h"

#include "desktop/testing/XvfbServer.h"

#include <gtest/gtest.h>
// After the test framework: Xlib defines macros that its headers use as names.
#include "desktopinput/testing/XInputWindow.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
using desktop::testing::CXvfbServer;
using desktopinput::testing::CXInputWindow;

class X11InputInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    input = std::make_unique<CXInputWindow>(server.displayName(), 400, 300);
    ASSERT_TRUE(input->ready());
    display = input->display();
    window = input->window();
    injector = desktopinput::IInputInjector::openX11(server.displayName());
    ASSERT_TRUE(injector);
  }
  void TearDown() override {
    injector.reset();
    input.reset();
  }
  bool nextOfType(XEvent& event, int type) {
    auto got = input->nextOfType(type);
    if (got) event = *got;
    return got.has_value();
  }

  CXvfbServer server{800, 600};
  std::unique_ptr<CXInputWindow> input;
  Display* display = nullptr;
  Window window = 0;
  std::unique_ptr<desktopinput::IInputInjector> injector;
};
}  // namespace

TEST_F(X11InputInjectorTest, ButtonsArePressedAndReleasedWhereThePointerWasMoved) {
  ASSERT_TRUE(injector->postMouseEvent(120, 80, true, false, false));
  XEvent event;
  ASSERT_TRUE(nextOfType(event, ButtonPress));
  EXPECT_EQ(event.xbutton.button, 1u);
  EXPECT_EQ(event.xbutton.x, 120);
  EXPECT_EQ(event.xbutton.y, 80);
  ASSERT_TRUE(injector->postMouseEvent(130, 90, false, true, false));
  ASSERT_TRUE(nextOfType(event, ButtonRelease));
  EXPECT_EQ(event.xbutton.button, 1u);
  EXPECT_EQ(event.xbutton.x, 130);
  ASSERT_TRUE(nextOfType(event, ButtonPress));
  EXPECT_EQ(event.xbutton.button, 3u);
  ASSERT_TRUE(injector->postMouseEvent(130, 90, false, false, true));
  ASSERT_TRUE(nextOfType(event, ButtonRelease));
  EXPECT_EQ(event.xbutton.button, 3u);
  ASSERT_TRUE(nextOfType(event, ButtonPress));
  EXPECT_EQ(event.xbutton.button, 2u);
}

TEST_F(X11InputInjectorTest, KeysComeWithTheirModifiersAndTheLayoutNamesThem) {
  const auto a = static_cast<desktopinput::KeyCode>(XKeysymToKeycode(display, XK_a));
  const auto semicolon = static_cast<desktopinput::KeyCode>(XKeysymToKeycode(display, XK_semicolon));
  EXPECT_EQ(injector->keyText(a), "a");
  EXPECT_EQ(injector->keyText(semicolon), ";");
  EXPECT_EQ(injector->keyText(static_cast<desktopinput::KeyCode>(XKeysymToKeycode(display, XK_Shift_L))), std::nullopt);

  ASSERT_TRUE(injector->postKeyEvent(a, true, desktopinput::kModifierShift | desktopinput::kModifierControl));
  ASSERT_TRUE(injector->postKeyEvent(a, false, desktopinput::kModifierShift | desktopinput::kModifierControl));
  XEvent event;
  std::vector<KeySym> pressed;
  do {
    ASSERT_TRUE(nextOfType(event, KeyPress));
    pressed.push_back(XLookupKeysym(&event.xkey, 0));
  } while (event.xkey.keycode != a);
  EXPECT_NE(std::find(pressed.begin(), pressed.end(), XK_Shift_L), pressed.end());
  EXPECT_NE(std::find(pressed.begin(), pressed.end(), XK_Control_L), pressed.end());
  EXPECT_EQ(event.xkey.state & (ShiftMask | ControlMask), static_cast<unsigned>(ShiftMask | ControlMask));
  ASSERT_TRUE(nextOfType(event, KeyRelease));
  EXPECT_EQ(event.xkey.keycode, a);
  // The modifiers are let go after the key.
  ASSERT_TRUE(nextOfType(event, KeyRelease));
  ASSERT_TRUE(nextOfType(event, KeyRelease));
  Window root = 0;
  Window child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display, window, &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(mask & (ShiftMask | ControlMask), 0u);
}

// Characters the layout has at a key's first level go through that key; others (capitals, accents,
// other scripts) through spare keys lent to them, given back when the injector goes.
TEST_F(X11InputInjectorTest, TextIsTypedKeyByKeyWhateverTheLayoutHolds) {
  ASSERT_TRUE(injector->postText(u"aZ \u00e9\u65e5\n"));
  const std::vector<KeySym> expected = {XK_a, XK_Z, XK_space, XK_eacute, 0x010065e5, XK_Return};
  std::vector<KeySym> typed;
  XEvent event;
  // The server's map is read for each key, not Xlib's copy of it: the copy catches up with the
  // keys lent meanwhile only as the client gets to their notices, which a loaded machine delays.
  auto serverSymbol = [&](unsigned keycode) {
    int perKey = 0;
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<::KeyCode>(keycode), 1, &perKey);
    const KeySym symbol = symbols != nullptr && perKey > 0 ? symbols[0] : NoSymbol;
    if (symbols != nullptr) XFree(symbols);
    return symbol;
  };
  while (typed.size() < expected.size()) {
    ASSERT_TRUE(nextOfType(event, KeyPress)) << typed.size();
    typed.push_back(serverSymbol(event.xkey.keycode));
  }
  EXPECT_EQ(typed, expected);
  injector.reset();
  // The lent keys have their empty symbols again.
  XSync(display, False);
  int first = 0, last = 0, perKey = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* map = XGetKeyboardMapping(display, static_cast<::KeyCode>(first), last - first + 1, &perKey);
  ASSERT_NE(map, nullptr);
  KeySym* end = map + (last - first + 1) * perKey;
  EXPECT_EQ(std::find(map, end, static_cast<KeySym>(XK_eacute)), end);
  EXPECT_EQ(std::find(map, end, static_cast<KeySym>(0x010065e5)), end);
  XFree(map);
}

TEST(X11InputInjectorOpen, NeedsADisplayName) { EXPECT_FALSE(desktopinput::IInputInjector::openX11("")); }
