// What the screen capture engine asks of the application, answered from the extension handlers:
// the palette's state (its windows live in the browser process, so their place is not known
// here) and the meeting connection's published streams.
#pragma once

#include "extensions/MeetingConnJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/WindowJsExtHandler.h"

#include "media_screen/IScreenCameraApp.h"

class CHandlerScreenCameraApp : public IScreenCameraApp {
 public:
  CHandlerScreenCameraApp(CefRefPtr<CMeetingConnJsExtHandler> meetingConnection, CefRefPtr<CPalettePanelJsExtHandler> palette,
                          CefRefPtr<CWindowJsExtHandler> window)
      : meetingConnection_(std::move(meetingConnection)), palette_(std::move(palette)), window_(std::move(window)) {}

  bool hasWindowHandler() const override { return window_ != nullptr; }
  bool hasPalettePanel() const override { return palette_ != nullptr; }
  bool inPaletteMode() const override { return window_ && window_->inPaletteMode(); }
  // The meeting shows its palette while the window is in palette mode.
  bool paletteVisible() const override { return inPaletteMode(); }
  int activePaletteIcon() const override { return palette_ ? palette_->getActivePaletteIcon() : kPaletteNone; }
  std::optional<SRECT> fullPaletteRect() const override { return std::nullopt; }
  bool sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds timestamp) override {
    return meetingConnection_ && meetingConnection_->sendVideoDataToStream(streamId, data, timestamp);
  }
  bool sendCommandToStream(const std::string& streamId, const std::string& command, Json::Value&& params) override {
    return meetingConnection_ && meetingConnection_->sendCommandToStream(streamId, command, std::move(params));
  }

 private:
  const CefRefPtr<CMeetingConnJsExtHandler> meetingConnection_;
  const CefRefPtr<CPalettePanelJsExtHandler> palette_;
  const CefRefPtr<CWindowJsExtHandler> window_;
};
