#include "ui/CMacToastManager.h"

#include "app_base/RendererMessages.h"
#include "app_base/StringUtils.h"
#include "mac/NSLocalizedString.h"
#include "ui/ButtonsTextControl.h"

#include "include/cef_process_message.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr NSRect kTitleFrame{24, 121, 320, 17};
constexpr NSRect kIconFrame{330, 121, 14, 14};
constexpr NSRect kMessageFrame{24, 55, 320, 60};
constexpr NSRect kCloseFrame{300, 18, 54, 25};
constexpr double kButtonY = 18, kButtonHeight = 25;
constexpr NSColor kTitleColor{0.173, 0.173, 0.173, 1};
constexpr NSColor kMessageColor{0.439, 0.439, 0.439, 1};
constexpr int kFirstButton = 1, kSecondButton = 2, kCloseButton = 4;

struct ButtonGeometry {
  const char* firstLabel;  // lower case; null: any other
  double x1, w1, x2, w2;
};
constexpr ButtonGeometry kGeometries[] = {
    {"start screen share", 91, 133, 228, 68},
    {"grant mic rights", 120, 113, 243, 53},
    {"clear status", 200, 92, 243, 53},
    {nullptr, 180, 59, 243, 53},
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::unique_ptr<NSTextView> textView(const NSRect& frame, const std::string& text, const NSFontSpec& font,
                                     const NSColor& color) {
  auto view = std::make_unique<ButtonsTextControl>(frame);
  view->string = text;
  view->verticallyResizable = false;
  view->editable = false;
  view->selectable = false;
  view->drawsBackground = false;
  view->font = font;
  view->alignment = NSTextAlignment::left;
  view->textColor = color;
  return view;
}

int displayRightEdge() {
  const NSRect screen = NSScreen::mainScreenVisibleFrame().value_or(NSRect{});
  return static_cast<int>(screen.x) + static_cast<int>(screen.width);
}
}  // namespace

CMacToastManager::TToast::~TToast() {
  parts.clear();
  if (card) card->removeFromSuperview();
}

CMacToastManager::CMacToastManager() : displayRight_(displayRightEdge()) {
  const double screenWidth = NSScreen::mainScreenVisibleFrame().has_value()
                                 ? NSScreen::mainScreenVisibleFrame()->width
                                 : 0;
  window_.setFrame(NSRect{screenWidth - kWidth - 16, kBottom, kWidth, kCardHeight}, false);
  window_.setStyleMask(NSWindowStyleMaskClosable);
  window_.setToastManager(this);
  window_.orderOut();
  window_.setLevel(kStatusWindowLevel);
  // Borderless, yet named for the window system's lists and assistive tools.
  window_.accessibilityTitle = kWindowName;
  window_.setMovableByWindowBackground(true);
  content_.setFrame(NSRect{0, 0, kWidth, kCardHeight});
  window_.setContentView(&content_);
  scheduleTimer();
}

CMacToastManager::~CMacToastManager() {
  NSMainQueue::main().cancel(timer_);
  {
    std::lock_guard lock(mutex_);
    toasts_.clear();
  }
  window_.setDelegate(nullptr);
  window_.close();
  window_.setContentView(nullptr);
}

void CMacToastManager::scheduleTimer() {
  // The first pass at once, then every 50 ms, until the manager goes.
  timer_ = NSMainQueue::main().after(timer_ == 0 ? 0 : kLayoutIntervalMs, [weak = std::weak_ptr<CMacToastManager*>(alive_)] {
    auto self = weak.lock();
    if (!self) return;
    (*self)->Size();
    (*self)->scheduleTimer();
  });
}

void CMacToastManager::ShowToast(std::unique_ptr<CToastWindow> toast) {
  if (!toast) return;
  std::lock_guard lock(mutex_);
  TToast& entry = toasts_.emplace_front();
  entry.timed = toast->displayTime != 0;
  entry.data = std::move(toast);
  entry.shownAt = NSMainQueue::main().nowMs();
  layoutPending_ = true;
}

void CMacToastManager::KillToastWithId(int identifier) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(toasts_.begin(), toasts_.end(), [&](const TToast& t) { return t.data->identifier == identifier; });
  if (it == toasts_.end()) return;
  toasts_.erase(it);
  layoutPending_ = true;
}

int CMacToastManager::getToastCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(toasts_.size());
}

std::vector<MacToastView*> CMacToastManager::cards() const {
  std::lock_guard lock(mutex_);
  std::vector<MacToastView*> out;
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) out.push_back(it->card.get());
  return out;
}

void CMacToastManager::createToastView(TToast& toast) {
  toast.card = std::make_unique<MacToastView>(NSRect{0, static_cast<double>(toast.y), kWidth, kCardHeight});
  content_.addSubview(toast.card.get());
  const CToastWindow& data = *toast.data;
  auto add = [&](std::unique_ptr<NSView> view) {
    toast.card->addSubview(view.get());
    toast.parts.push_back(std::move(view));
  };
  add(textView(kTitleFrame, CStringUtils::StringFromWide(data.title), NSFontSpec{"Velnor Clean Bold", 14, true}, kTitleColor));
  auto icon = std::make_unique<NSImageView>(kIconFrame);
  icon->setImage("infoIcon");
  add(std::move(icon));
  if (!data.message.empty()) {
    add(textView(kMessageFrame, CStringUtils::StringFromWide(data.message), NSFontSpec{"Velnor Clean", 14, false}, kMessageColor));
  }
  const std::string first = lower(CStringUtils::StringFromWide(data.firstButton));
  const ButtonGeometry* geometry = &kGeometries[std::size(kGeometries) - 1];
  for (const auto& g : kGeometries) {
    if (g.firstLabel != nullptr && first == g.firstLabel) {
      geometry = &g;
      break;
    }
  }
  auto button = [&](const NSRect& frame, const std::string& title, int id) {
    auto b = std::make_unique<ToastButton>(frame);
    b->setTitleText(title);
    b->setButtonID(id);
    b->setToastId(data.identifier);
    b->setToastManager(this);
    add(std::move(b));
  };
  if (!toast.timed) {
    if (!data.firstButton.empty()) {
      button(NSRect{geometry->x1, kButtonY, geometry->w1, kButtonHeight}, CStringUtils::StringFromWide(data.firstButton), kFirstButton);
    }
    if (!data.secondButton.empty()) {
      button(NSRect{geometry->x2, kButtonY, geometry->w2, kButtonHeight}, CStringUtils::StringFromWide(data.secondButton), kSecondButton);
    }
  }
  // No translation tables are shipped: the key shows itself.
  button(kCloseFrame, NSLocalizedString("Close"), kCloseButton);
}

void CMacToastManager::Size() {
  std::lock_guard lock(mutex_);
  if (!layoutPending_) return;
  layoutPending_ = false;
  const int64_t now = NSMainQueue::main().nowMs();
  for (TToast& toast : toasts_) {
    if (!toast.card) createToastView(toast);
    if (toast.state == kAppearing && now - toast.shownAt >= kAppearMs) toast.state = kShown;
    if (toast.state == kAppearing) layoutPending_ = true;
    toast.height = kCardHeight;
  }
  const int n = static_cast<int>(toasts_.size());
  const int total = n <= 2 ? kCardHeight * n : 2 * kCardHeight + kStripHeight * (n - 2);
  NSRect frame = window_.frame();
  window_.setFrame(NSRect{frame.x, frame.y, kWidth, static_cast<double>(total)}, true);
  content_.setFrame(NSRect{0, 0, kWidth, static_cast<double>(total)});
  int y = 0, placed = 0;
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it, ++placed) {
    const bool full = placed < 2;
    it->card->stacked = !full;
    it->card->setAlphaValue(1);
    it->card->setFrame(NSRect{0, static_cast<double>(y), kWidth, static_cast<double>(full ? kCardHeight : kStripHeight)});
    it->card->setNeedsDisplay();
    it->y = y;
    y += full ? kCardHeight : kStripHeight;
  }
  frame = window_.frame();
  window_.setFrame(NSRect{static_cast<double>(displayRight_ - kRightMargin), kBottom, frame.width, frame.height}, true);
  if (toasts_.empty()) {
    window_.orderOut();
  } else if (!window_.isVisible()) {
    window_.makeKeyAndOrderFront();
  }
}

void CMacToastManager::buttonClicked(const ToastButton* button, int toastId, int buttonId) {
  {
    std::lock_guard lock(mutex_);
    // A click that arrives for a toast already removed is dropped.
    const bool live = std::any_of(toasts_.begin(), toasts_.end(), [&](const TToast& t) {
      return std::any_of(t.parts.begin(), t.parts.end(), [&](const auto& part) { return part.get() == button; });
    });
    if (!live) return;
  }
  if (!browser) return;
  CefRefPtr<CefProcessMessage> message = makeRendererMessage(TRendererMessage::toastclicked);
  if (!message) return;
  message->GetArgumentList()->SetInt(0, toastId);
  message->GetArgumentList()->SetInt(1, buttonId);
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->SendProcessMessage(PID_RENDERER, message);
}
