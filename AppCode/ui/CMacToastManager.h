// The toast stack: one borderless window at the bottom right of the display holding a card per
// toast, newest on top, laid out by a 50 ms timer on the main queue; button clicks go to the page
// as "toastclicked". Main thread only; the list has its own lock so that no report is sent while
// it is held.
#pragma once

#include "appkit/NSImageView.h"
#include "appkit/NSMainQueue.h"
#include "ui/ToastViews.h"
#include "ui/UiServices.h"

#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CMacToastManager : public MacToastManager {
 public:
  CMacToastManager();
  ~CMacToastManager() override;
  void ShowToast(std::unique_ptr<CToastWindow> toast) override;
  void KillToastWithId(int identifier) override;
  int getToastCount() const override;
  // The layout pass; the timer calls it.
  void Size();
  virtual void Redraw() {}

  MacToastWindow& toastWindow() { return window_; }
  // The cards, oldest first.
  std::vector<MacToastView*> cards() const;
  // From a toast's button: reported when its toast is still up.
  void buttonClicked(const ToastButton* button, int toastId, int buttonId);

  static constexpr int kWidth = 368;
  static constexpr int kCardHeight = 162;
  static constexpr int kStripHeight = 7;
  static constexpr int kRightMargin = 384;
  static constexpr int kBottom = 17;
  static constexpr int64_t kLayoutIntervalMs = 50;
  static constexpr int64_t kAppearMs = 301;
  static constexpr long kStatusWindowLevel = 25;
  static constexpr const char* kWindowName = "Velnor Quenth Notifications";

 private:
  enum TState { kAppearing = 1, kShown = 2 };
  struct TToast {
    std::unique_ptr<CToastWindow> data;
    bool timed = false;
    int64_t shownAt = 0;
    TState state = kAppearing;
    int y = 0;
    int height = 0;
    std::unique_ptr<MacToastView> card;
    std::vector<std::unique_ptr<NSView>> parts;
    ~TToast();
  };
  void createToastView(TToast& toast);
  void scheduleTimer();

  mutable std::mutex mutex_;
  MacToastWindow window_;
  NSView content_;
  std::list<TToast> toasts_;  // newest first
  bool layoutPending_ = false;
  int displayRight_ = 0;
  NSMainQueue::TimerId timer_ = 0;
  // Expires with the manager, for the timer's blocks.
  std::shared_ptr<CMacToastManager*> alive_ = std::make_shared<CMacToastManager*>(this);
};
