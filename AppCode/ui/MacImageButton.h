// The palettes' image button: its identifier picks its images, tooltip, hover colours and
// whether an unavailable feature greys it out; a tooltip popover opens while the pointer is over
// it. Main thread only.
#pragma once

#include "appkit/NSAttachedWindow.h"
#include "appkit/NSImageView.h"
#include "ui/ButtonsTextControl.h"
#include "ui/UiServices.h"

#include <memory>
#include <string>

class MacImageButton : public ImageButton {
 public:
  explicit MacImageButton(const NSRect& frame, const std::string& identifier);
  ~MacImageButton() override;

  // One-time set-up once the palette's builder has made the button.
  void awakeFromNib();
  void initialiseImages() override;
  // The normal image only, from the bright column; nothing in a gateway meeting.
  void setBrightImages();
  void setButtonAvailability(bool available) override { m_buttonAvailable = available; }
  bool getButtonAvailability() const override { return m_buttonAvailable; }
  void setVideoMode(bool on) override { m_videoMode = on; }
  bool getVideoMode() const { return m_videoMode; }
  void setMicButtonMode(TMicMode mode) override { m_micMode = mode; }
  TMicMode getMicMode() const override { return m_micMode; }
  void setWebrtc(bool on) override { m_webrtc = on; }
  bool getWebrtc() const { return m_webrtc; }
  void setNotificationCount(int count) override { m_notification_count = count < 0 ? 0u : static_cast<unsigned>(count); }
  unsigned getNotificationCount() const { return m_notification_count; }
  void setNotificationDot(NSView* dot) override;
  void ensureStopButtonRedBackground();
  void setState(int state) override;

  // A new tooltip view for the current identifier and state (the argument is unused).
  std::unique_ptr<ButtonsTextControl> setToggleWindowView(void* ignored = nullptr);
  void toggleAttachedWindowAtPoint();
  NSAttachedWindow* attachedWindow() const { return attachedWindow_.get(); }

  void mouseEntered() override;
  void mouseExited() override;
  void mouseDown() override;
  void cursorUpdate();

  // The tooltip key for the current identifier, availability and microphone mode.
  std::string tooltipKey() const;

 private:
  void closeAttachedWindow();
  bool hoverGated() const;
  void setBothImages(const std::string& name);
  void addLayout();

  bool m_buttonAvailable = false;
  TMicMode m_micMode = micEnabled;
  bool m_videoMode = false;
  unsigned m_notification_count = 0;
  std::unique_ptr<NSAttachedWindow> attachedWindow_;
  // The window the popover was added to; the button may have left it since.
  NSWindow* attachedParent_ = nullptr;
  std::unique_ptr<ButtonsTextControl> tooltipView_;
  std::unique_ptr<NSImageView> icon_;
  std::unique_ptr<ButtonsTextControl> label_;
  // Expires with the button, for blocks queued for later.
  std::shared_ptr<MacImageButton*> alive_ = std::make_shared<MacImageButton*>(this);
};
