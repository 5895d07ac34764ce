// The views of the toast stack: the borderless window that swallows stray clicks, a toast's card
// and its buttons.
#pragma once

#include "appkit/NSButton.h"
#include "ui/ButtonsTextControl.h"
#include "mac/NSWindow.h"

#include <memory>
#include <string>

class CMacToastManager;

class MacToastWindow : public NSWindow {
 public:
  void setToastManager(CMacToastManager* manager) { manager_ = manager; }
  CMacToastManager* toastManager() const { return manager_; }
  bool worksWhenModal() const { return true; }

 private:
  CMacToastManager* manager_ = nullptr;
};

// A card: white with a blue frame; a stacked card shows only a strip.
class MacToastView : public NSView {
 public:
  using NSView::NSView;
  bool stacked = false;
  void drawRect(NSGraphicsContext& context) override;
};

class ToastButton : public NSButton {
 public:
  explicit ToastButton(const NSRect& frame);
  ~ToastButton() override;
  void setTitleText(const std::string& text);
  const std::string& titleText() const { return caption_->string; }
  void setButtonID(int id) { buttonId_ = id; }
  int buttonID() const { return buttonId_; }
  void setToastId(int id) { toastId_ = id; }
  void setToastManager(CMacToastManager* manager) { manager_ = manager; }
  bool isHovered() const { return hovered_; }
  // Drawing sets it again from the hover state.
  void setBackgroundColor(const NSColor& color);
  NSColor backgroundColor() const { return background_; }
  void drawRect(NSGraphicsContext& context) override;
  void mouseEntered() override;
  void mouseExited() override;
  // Reports the click to the manager, which tells the page.
  void mouseDown() override;

 private:
  // Lets clicks through to the button.
  std::unique_ptr<ButtonsTextControl> caption_;
  int buttonId_ = 0;
  int toastId_ = 0;
  CMacToastManager* manager_ = nullptr;
  bool hovered_ = false;
  NSColor background_{1, 1, 1, 1};
};
