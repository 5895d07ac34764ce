// Input injection into an X display through the XTest extension. Modifiers are the left Shift,
// Control and Alt keys of the keyboard map; buttons 1, 2 and 3 are left, centre and right.
#pragma once

#include "desktopinput/InputInjector.h"

#include <X11/Xlib.h>

#include <vector>

namespace desktopinput {

class CX11InputInjector final : public IInputInjector {
 public:
  // Takes the connection; XTest must be present.
  explicit CX11InputInjector(Display* display);
  ~CX11InputInjector() override;
  CX11InputInjector(const CX11InputInjector&) = delete;
  CX11InputInjector& operator=(const CX11InputInjector&) = delete;

  bool postMouseEvent(int32_t x, int32_t y, bool left, bool right, bool centre) override;
  bool postKeyEvent(KeyCode key, bool down, uint32_t modifiers) override;
  std::optional<std::string> keyText(KeyCode key) override;
  KeyCode keyForSymbol(uint32_t keysym) override;
  bool postText(const std::u16string& text) override;

 private:
  void setButton(unsigned button, bool& held, bool down);
  void setModifiers(uint32_t modifiers, bool down);
  // Presses and releases a key that types the keysym: its own key where the layout has one at
  // the first level, else a spare key mapped to it.
  bool typeKeysym(unsigned long keysym);
  ::KeyCode spareKeyFor(unsigned long keysym);

  Display* display_;
  bool left_ = false;
  bool right_ = false;
  bool centre_ = false;
  // Modifiers this injector pressed and has not released yet.
  uint32_t heldModifiers_ = 0;
  // Keys without symbols in the server's map, lent to the characters the layout lacks in turn.
  // A key keeps its character until its turn comes again, so that a client that reads the map
  // after the key event still finds it; the map is restored when the injector goes.
  std::vector<::KeyCode> spareKeys_;
  std::vector<::KeyCode> lentKeys_;
  size_t nextSpare_ = 0;
  bool sparesFound_ = false;
};

}  // namespace desktopinput
