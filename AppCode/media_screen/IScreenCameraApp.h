// What the screen capture engine uses of the application: the palette's state, the palette
// window's place on screen and the meeting connection's published streams. The application
// object implements it; the engine takes it as its application object.
#pragma once

#include "media_screen/ScreenRect.h"

#include "audio_base/Buffer.h"

#include <json/json.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

class IScreenCameraApp {
 public:
  // Palette icons that show the shared content (back, screen share, annotate).
  static constexpr int kIconBack = 0;
  static constexpr int kIconScreenShare = 1;
  static constexpr int kIconAnnotate = 7;

  virtual ~IScreenCameraApp() = default;
  virtual bool hasWindowHandler() const = 0;
  virtual bool hasPalettePanel() const = 0;
  virtual bool inPaletteMode() const = 0;
  virtual bool paletteVisible() const = 0;
  virtual int activePaletteIcon() const = 0;
  // The full palette's box in global coordinates while the palette window exists.
  virtual std::optional<SRECT> fullPaletteRect() const = 0;
  // False when there is no meeting connection or no such published stream.
  virtual bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                     std::chrono::milliseconds timestamp) = 0;
  virtual bool sendCommandToStream(const std::string& streamId, const std::string& command, Json::Value&& params) = 0;
};
