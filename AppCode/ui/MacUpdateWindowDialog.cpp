#include "ui/MacUpdateWindowDialog.h"

#include "app_base/StringUtils.h"
#include "appkit/NSMainQueue.h"
#include "mac/NSLocalizedString.h"

namespace {
constexpr NSRect kSmallWindow{0, 0, 420, 190};
constexpr NSRect kDetailedWindow{0, 0, 480, 250};
constexpr NSRect kNoUpdateWindow{0, 0, 400, 120};

// Releases a dialog's reference at the next turn of the main queue, so that the click that
// closed it returns through live objects.
void releaseLater(std::shared_ptr<UpdateWindowDialog>& reference) {
  std::shared_ptr<UpdateWindowDialog> released = std::move(reference);
  reference = nullptr;
  if (released) NSMainQueue::main().async([released] {});
}
}  // namespace

void UpdateController::goToView() {
  if (controller_) {
    if (NSView* view = controller_->view()) view->removeFromSuperview();
  } else {
    controller_ = std::make_unique<UpdateDialogViewController>(kind_, this);
  }
  if (updateView_ != nullptr) updateView_->addSubview(controller_->view());
  controller_->awakeFromNib();
}

void UpdateController::setVersionNumber() {
  auto* detailed = dynamic_cast<MacUpdateWindowDialog*>(expandWindowDialog.get());
  if (controller_ && detailed != nullptr) controller_->setVersionLabel(CStringUtils::StringFromWide(detailed->getVersionString()));
}

MacUpdateWindowDialog::~MacUpdateWindowDialog() {
  embedding_.reset();
  if (window_) {
    window_->setDelegate(nullptr);
    window_->setContentView(nullptr);
    if (NSApplication::sharedApplication().modalWindow() == window_.get()) NSApplication::sharedApplication().stopModal();
  }
}

void MacUpdateWindowDialog::loadWindow() {
  if (window_) return;
  const NSRect frame = kind_ == TUpdateDialogKind::small ? kSmallWindow : kDetailedWindow;
  window_ = std::make_unique<NSWindow>();
  window_->setFrame(frame, false);
  window_->setTitle(NSLocalizedString("Velnor Quenth"));
  window_->setDelegate(this);
  container_ = std::make_unique<NSView>(frame);
  window_->setContentView(container_.get());
  embedding_ = std::make_unique<UpdateController>(kind_, container_.get());
  embedding_->awakeFromNib();
  // windowDidLoad
  window_->center();
  window_->makeKeyAndOrderFront();
  NSApplication::sharedApplication().runModalForWindow(window_.get());
}

void MacUpdateWindowDialog::close() {
  if (window_ && !window_->isClosed()) window_->close();
}

void MacUpdateWindowDialog::windowWillClose(NSWindow* window) {
  if (NSApplication::sharedApplication().modalWindow() == window) NSApplication::sharedApplication().stopModal();
  auto& reference = kind_ == TUpdateDialogKind::small ? windowDialog : expandWindowDialog;
  if (reference.get() == this) releaseLater(reference);
}

MacNoUpdateAvailableController::MacNoUpdateAvailableController()
    : content_(NSRect{0, 0, kNoUpdateWindow.width, kNoUpdateWindow.height}),
      label_(NSRect{20, 50, 360, 50}),
      ok_(NSRect{300, 10, 80, 30}) {
  window_.setFrame(kNoUpdateWindow, false);
  window_.setContentView(&content_);
  content_.addSubview(&label_);
  content_.addSubview(&ok_);
  ok_.actionSelector = "cancel:";
  ok_.action = [this](NSButton*) { cancel(); };
  awakeFromNib();
}

MacNoUpdateAvailableController::~MacNoUpdateAvailableController() { window_.setContentView(nullptr); }

void MacNoUpdateAvailableController::awakeFromNib() {
  window_.setTitle(NSLocalizedString("Velnor Quenth Update"));
  label_.string = NSLocalizedString("Velnor Quenth app is up to date. Please check for updates at a later date.");
  label_.editable = false;
  label_.drawsBackground = false;
  ok_.title = NSLocalizedString("OK");
  label_.accessibilityRole = "staticText";
  // Read as the button's help, not as an element of its own.
  label_.accessibilityElement = false;
  ok_.accessibilityRole = "button";
  ok_.accessibilityElement = true;
  ok_.accessibilityLabel = "OK";
  ok_.accessibilityHelp = label_.string + " Click OK to close this dialog";
  window_.accessibilityRole = "window";
  window_.accessibilityTitle = "Velnor Quenth Update";
}

void MacNoUpdateAvailableController::showWindow() {
  window_.center();
  window_.makeKeyAndOrderFront();
  window_.makeFirstResponder(&ok_);
}
