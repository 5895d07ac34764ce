// One remote-control action waiting to be played: a pointer action at a global position with the
// button states after it, or a key with the modifiers held when it was queued.
#pragma once

#include "desktopinput/InputInjector.h"

#include <cstdint>

struct AppShareEvent {
  enum TType : int32_t {
    kLeftDown = 0,
    kLeftUp = 1,
    kMove = 2,
    kRightDown = 3,
    kRightUp = 4,
    kCentreDown = 5,
    kCentreUp = 6,
    kKeyDown = 7,
    kKeyUp = 8,
  };

  bool isKey() const { return type == kKeyDown || type == kKeyUp; }

  TType type = kMove;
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
