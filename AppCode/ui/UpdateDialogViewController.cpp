#include "ui/UpdateDialogViewController.h"

#include "app_base/RendererMessages.h"
#include "appkit/NSBox.h"
#include "mac/NSLocalizedString.h"
#include "ui/MacUpdateWindowDialog.h"

#include "include/cef_process_message.h"

#include <mutex>

namespace {
constexpr const char* kIntro =
    "For better experience please update your Velnor Quenth application. We have improved the performance and added "
    "new features.";
constexpr const char* kQuestion = "Would you like to update your application?";

std::mutex g_mutex;
std::function<CefRefPtr<CefBrowser>()>& firstBrowser() {
  static std::function<CefRefPtr<CefBrowser>()> getter;
  return getter;
}

// The builder's layout of the two dialogs' content.
constexpr NSRect kSmallFrame{0, 0, 420, 190};
constexpr NSRect kDetailedFrame{0, 0, 480, 250};
}  // namespace

void setUpdateRequestBrowser(std::function<CefRefPtr<CefBrowser>()> getter) {
  std::lock_guard lock(g_mutex);
  firstBrowser() = std::move(getter);
}

UpdateDialogViewController::UpdateDialogViewController(TUpdateDialogKind kind,
                                                       ExpandUpdateDialogViewControllerDelegate* delegate)
    : kind_(kind), delegate_(delegate) {
  build();
}

UpdateDialogViewController::~UpdateDialogViewController() {
  if (eventMonitor_ != 0) NSEvent::removeMonitor(eventMonitor_);
}

NSTextView* UpdateDialogViewController::text(const NSRect& frame) {
  auto view = std::make_unique<NSTextView>(frame);
  view->editable = false;
  view->selectable = false;
  view->drawsBackground = false;
  NSTextView* raw = view.get();
  view_->addSubview(raw);
  owned_.push_back(std::move(view));
  return raw;
}

NSButton* UpdateDialogViewController::button(NSView* parent, const NSRect& frame, const std::string& selector,
                                             std::function<void(NSButton*)> act) {
  auto b = std::make_unique<NSButton>(frame);
  b->actionSelector = selector;
  b->action = std::move(act);
  NSButton* raw = b.get();
  parent->addSubview(raw);
  owned_.push_back(std::move(b));
  return raw;
}

void UpdateDialogViewController::build() {
  const bool small = kind_ == TUpdateDialogKind::small;
  const NSRect frame = small ? kSmallFrame : kDetailedFrame;
  view_ = std::make_unique<NSView>(frame);
  view_->setLayerBackgroundColor(NSColor{1, 1, 1, 1});
  const double top = frame.height;
  mDialogTitle = text({20, top - 30, 300, 20});
  mUpdateLabel = text({20, top - 55, 300, 20});
  mIntroLabel = text({20, top - 95, frame.width - 40, 36});
  mUpdateAppLabel = text({20, top - 115, frame.width - 40, 18});
  mUpdateMacLabel = text({20, top - 135, frame.width - 40, 18});
  if (small) {
    mUpdateTitle = text({20, top - 160, 300, 18});
    auto box = std::make_unique<NSBox>(NSRect{20, 10, 110, 34});
    NSBox* rawBox = box.get();
    view_->addSubview(rawBox);
    owned_.push_back(std::move(box));
    button(rawBox, {0, 0, 110, 34}, "expandWindow:", [this](NSButton* sender) { expandWindow(sender); });
  } else {
    mVersionLabel = text({20, top - 165, 80, 18});
    versionNum = text({100, top - 165, 200, 18});
  }
  mNotNowButton = button(view_.get(), {frame.width - 220, 10, 90, 34}, "dontUpdateClicked:",
                         [this](NSButton* sender) { dontUpdateClicked(sender); });
  mUpdateButton = button(view_.get(), {frame.width - 120, 10, 100, 34}, "updateClicked:",
                         [this](NSButton*) { updateClicked(); });
}

void UpdateDialogViewController::awakeFromNib() {
  if (kind_ == TUpdateDialogKind::detailed && delegate_ != nullptr) delegate_->setVersionNumber();
  mDialogTitle->string = NSLocalizedString("Velnor Quenth");
  mUpdateLabel->string = NSLocalizedString("Update Application");
  if (kind_ == TUpdateDialogKind::small) mUpdateLabel->font = NSFontSpec{"Velnor Clean Bold", 12, true};
  mIntroLabel->string = NSLocalizedString(kIntro);
  mUpdateMacLabel->string = NSLocalizedString(kIntro) + "\n" + NSLocalizedString(kQuestion);
  mUpdateAppLabel->string = NSLocalizedString(kQuestion);
  if (mUpdateTitle != nullptr) mUpdateTitle->string = NSLocalizedString("Velnor Quenth");
  if (mVersionLabel != nullptr) mVersionLabel->string = NSLocalizedString("Version = ");
  mUpdateButton->title = NSLocalizedString("Update");
  mNotNowButton->title = NSLocalizedString("Not now");
  setupAccessibility();
  setupTabNavigation();
}

void UpdateDialogViewController::updateClicked() {
  std::function<CefRefPtr<CefBrowser>()> getter;
  {
    std::lock_guard lock(g_mutex);
    getter = firstBrowser();
  }
  CefRefPtr<CefBrowser> browser = getter ? getter() : nullptr;
  if (!browser) return;
  CefRefPtr<CefProcessMessage> message = makeRendererMessage(TRendererMessage::updateclicked);
  if (!message) return;
  if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->SendProcessMessage(PID_RENDERER, message);
}

void UpdateDialogViewController::dontUpdateClicked(NSButton* sender) {
  if (NSWindow* window = sender != nullptr ? sender->window() : nullptr) window->close();
}

void UpdateDialogViewController::expandWindow(NSButton* sender) {
  auto* small = dynamic_cast<MacUpdateWindowDialog*>(windowDialog.get());
  const std::wstring version = small != nullptr ? small->getVersionString() : std::wstring();
  dontUpdateClicked(sender);
  if (expandWindowDialog) return;
  expandWindowDialog = std::make_shared<MacUpdateWindowDialog>(TUpdateDialogKind::detailed);
  expandWindowDialog->setVersionString(version);
  expandWindowDialog->loadWindow();
}

void UpdateDialogViewController::setVersionLabel(const std::string& version) {
  if (versionNum != nullptr) versionNum->string = version;
}

NSButton* UpdateDialogViewController::findExpandButton() const {
  for (NSView* child : view_->subviews()) {
    if (dynamic_cast<NSBox*>(child) == nullptr) continue;
    for (NSView* inner : child->subviews()) {
      auto* b = dynamic_cast<NSButton*>(inner);
      if (b != nullptr && b->actionSelector == "expandWindow:") return b;
    }
  }
  return nullptr;
}

void UpdateDialogViewController::setupAccessibility() {
  // The texts are read with the buttons' help, not as elements of their own.
  const bool small = kind_ == TUpdateDialogKind::small;
  for (NSTextView* label : {mUpdateLabel, mUpdateMacLabel, mUpdateTitle, mDialogTitle, mVersionLabel, versionNum}) {
    if (label == nullptr) continue;
    label->accessibilityRole = "staticText";
    label->accessibilityElement = false;
    if (!small || label == mUpdateTitle || label == mDialogTitle) label->refusesFirstResponder = true;
  }
  const auto asButton = [](NSButton* button, const std::string& label, const std::string& help) {
    if (button == nullptr) return;
    button->accessibilityRole = "button";
    button->accessibilityLabel = label;
    button->accessibilityHelp = help;
    button->accessibilityElement = true;
  };
  asButton(mUpdateButton, "Update",
           (mUpdateMacLabel != nullptr ? mUpdateMacLabel->string : std::string()) +
               " Click Update to start the update process.");
  asButton(mNotNowButton, "Not now", "Click Not now to close this dialog without updating.");
  if (small) {
    asButton(findExpandButton(), "Show more details", "Click to expand the dialog and show more update details.");
  } else if (NSWindow* window = view_->window()) {
    window->accessibilityRole = "window";
    window->accessibilityTitle = "Velnor Quenth Update Details";
  }
}

void UpdateDialogViewController::setupTabNavigation() {
  NSWindow* window = view_->window();
  std::vector<NSButton*> ring;
  if (kind_ == TUpdateDialogKind::small) {
    if (NSButton* details = findExpandButton()) ring = {details, mNotNowButton, mUpdateButton};
  } else {
    ring = {mNotNowButton, mUpdateButton};
  }
  for (size_t i = 0; i < ring.size(); ++i) {
    ring[i]->nextKeyView = ring[(i + 1) % ring.size()];
    ring[i]->keyEquivalent.clear();
  }
  if (window == nullptr) return;
  if (!ring.empty()) {
    window->setAutorecalculatesKeyViewLoop(true);
    window->setInitialFirstResponder(mUpdateButton);
  }
  window->makeFirstResponder(mUpdateButton);
  setupCustomTabNavigation();
}

void UpdateDialogViewController::setupCustomTabNavigation() {
  // One monitor at a time: a new set-up replaces the previous one.
  if (eventMonitor_ != 0) NSEvent::removeMonitor(eventMonitor_);
  eventMonitor_ = NSEvent::addLocalMonitorForKeyDown([this](NSWindow* window, int keyCode) {
    if (keyCode != kVK_Tab || window == nullptr || window != view_->window()) return false;
    NSView* focused = window->firstResponder();
    NSView* next = nullptr;
    if (focused == mUpdateButton) {
      next = mNotNowButton;
    } else if (focused == mNotNowButton) {
      next = kind_ == TUpdateDialogKind::small ? static_cast<NSView*>(findExpandButton()) : mUpdateButton;
    } else if (kind_ == TUpdateDialogKind::small && focused != nullptr && focused == findExpandButton()) {
      next = mUpdateButton;
    }
    if (next == nullptr) return false;
    window->makeFirstResponder(next);
    return true;
  });
}
