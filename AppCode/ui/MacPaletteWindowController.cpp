#include "ui/MacPaletteWindowController.h"

#include "ui/MainWindow.h"
#include "ui/PaletteSupport.h"
#include "ui/ViewController.h"

namespace {
// The palette window's builder: the window, sized for the widest face, and the face container.
constexpr NSRect kPaletteFrame{0, 0, 620, 70};
constexpr const char* kInitialFace = "fullPaletteView";
}  // namespace

MacPaletteWindowController::MacPaletteWindowController(std::string nibName) : nibName_(std::move(nibName)) {}

MacPaletteWindowController::~MacPaletteWindowController() {
  viewController_.reset();
  if (window_) {
    window_->setDelegate(nullptr);
    window_->setContentView(nullptr);
  }
  container_.reset();
  window_.reset();
}

NSWindow* MacPaletteWindowController::loadedWindow() const { return window_.get(); }

MacPaletteWindowController* MacPaletteWindowController::current() {
  return dynamic_cast<MacPaletteWindowController*>(paletteWindowController.get());
}

NSWindow* MacPaletteWindowController::window() {
  if (window_) return window_.get();
  window_ = std::make_unique<MainWindow>();
  window_->setFrame(kPaletteFrame, false);
  container_ = std::make_unique<NSView>(NSRect{0, 0, kPaletteFrame.width, kPaletteFrame.height});
  container_->setIdentifier(kInitialFace);
  window_->setContentView(container_.get());
  viewController_ = std::make_unique<ViewController>(container_.get());
  // As a nib wakes its objects: the window, then the face switcher, which loads the first face.
  window_->awakeFromNib();
  viewController_->awakeFromNib();
  windowDidLoad();
  return window_.get();
}

void MacPaletteWindowController::showWindow() {
  if (NSWindow* own = window()) own->makeKeyAndOrderFront();
}

void MacPaletteWindowController::windowDidLoad() {
  setupWindowAccessibility();
  window_->setAutorecalculatesKeyViewLoop(true);
}

void MacPaletteWindowController::setupWindowAccessibility() {
  window_->accessibilityRole = "window";
  window_->accessibilityTitle = "Velnor Quenth Mini Controls";
  window_->accessibilityHelp = "Velnor Quenth controls window with various meeting controls";
}

void MacPaletteWindowController::setWindowYes(NSWindow* meetingWindow) {
  meetingWindow_ = meetingWindow;
  if (meetingWindow_ != nullptr) meetingWindow_->setHidesOnDeactivate(false);
  if (paletteWindowController) {
    if (NSWindow* own = paletteWindowController->window()) own->setDelegate(this);
  }
}

void MacPaletteWindowController::windowWillClose(NSWindow* window) {
  MacPaletteWindowController* now = current();
  if (now != nullptr && window != nullptr && window == now->loadedWindow()) releasePaletteWindowController();
}
