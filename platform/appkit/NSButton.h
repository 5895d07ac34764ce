// A push or toggle button: state, enabled, image and alternate image by name, title, key
// equivalent and an action. A click (mouseDown) on an enabled button flips a toggle button's state
// and then sends the action.
#pragma once

#include "mac/NSWindow.h"

#include <functional>
#include <string>

enum NSButtonType { NSButtonTypeMomentaryPushIn = 7, NSButtonTypeToggle = 2 };
constexpr int NSControlStateValueOff = 0;
constexpr int NSControlStateValueOn = 1;

class NSButton : public NSView {
 public:
  using NSView::NSView;
  void setButtonType(NSButtonType type) { type_ = type; }
  NSButtonType buttonType() const { return type_; }
  virtual void setState(int state) { state_ = state; }
  virtual int state() const { return state_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  virtual void setImage(const std::string& name) { image_ = name; }
  const std::string& image() const { return image_; }
  virtual void setAlternateImage(const std::string& name) { alternateImage_ = name; }
  const std::string& alternateImage() const { return alternateImage_; }
  std::string title;
  std::string keyEquivalent;
  // The target's action; called on the main thread after the state changed. `actionSelector`
  // names it, for code that looks for a button by what it does.
  std::function<void(NSButton*)> action;
  std::string actionSelector;

  void mouseDown() override;
  // Draws the image of the current state (the alternate image while a toggle button is on); a
  // toggle without image names is a check box, ticked while on, beside its title.
  void drawRect(NSGraphicsContext& context) override;

 private:
  void drawCheckBox(NSGraphicsContext& context);
  NSButtonType type_ = NSButtonTypeMomentaryPushIn;
  int state_ = NSControlStateValueOff;
  bool enabled_ = true;
  std::string image_, alternateImage_;
};
