// Types the extension handlers share with the application object.
#pragma once

#include "media/CaptureType.h"

enum TPaletteIcons : int {
  kPaletteBack = 0,
  kPaletteScreenShare = 1,
  kPaletteMicrophone = 2,
  kPaletteVideo = 3,
  kPaletteAttendee = 4,
  kPaletteChat = 5,
  kPaletteNotification = 6,
  kPaletteAnnotate = 7,
  kPaletteStopShare = 8,
  kPaletteMaximize = 9,
  kPaletteResumeSharing = 10,
  kPaletteSwitchToMiniCtrl = 11,
  kPaletteUnnamed12 = 12,
  kPaletteRaiseHand = 13,
  kPaletteNone = 14,
};

// Which part of a toast was clicked.
enum TClickSource : int { kClickButton1 = 0, kClickButton2 = 1, kClickMessage = 2, kClickCloseButton = 3 };

