// Input injection into an X display through the XTest extension. Modifiers are the left Shift,
// Control and Alt keys of the keyboard map; buttons 1, 2 and 3 are left, centre and right.
#pragma once

#include "desktopinput/InputInjector.h"

#include <X11/Xlib.h>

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

 private:
  void setButton(unsigned button, bool& held, bool down);
  void setModifiers(uint32_t modifiers, bool down);

  Display* display_;
  bool left_ = false;
  bool right_ = false;
  bool centre_ = false;
  // Modifiers this injector pressed and has not released yet.
  uint32_t heldModifiers_ = 0;
};

}  // namespace desktopinput
