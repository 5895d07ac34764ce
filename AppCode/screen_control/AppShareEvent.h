// One remote-control action waiting to be played: a pointer action at a global position with the
// button states after it, or a key with the modifiers held when it was queued.
#pragma once

#include "media_screen/ScreenRemoteControl.h"

#include "desktopinput/InputInjector.h"

#include <cstdint>

struct AppShareEvent {
  // The controller's action types.
  using TType = IScreenRemoteControl::TAction;

  bool isKey() const { return type == IScreenRemoteControl::kKeyDown || type == IScreenRemoteControl::kKeyUp; }

  TType type = IScreenRemoteControl::kMove;
  bool shift = false;
  bool control = false;
  bool option = false;
  int32_t x = 0;
  int32_t y = 0;
  desktopinput::KeyCode key = 0;
  bool left = false;
  bool right = false;
  bool centre = false;
};
