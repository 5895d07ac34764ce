#include "screen_dialog/ScreenShareDialogController.h"

#include "app_base/Logger.h"
#include "appkit/NSMainQueue.h"
#include "mac/NSLocalizedString.h"
#include "mac/NSWorkspace.h"
#include "ui/UiServices.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr const char* kDesktopTab = "Desktop";
constexpr const char* kApplicationsTab = "Applications";
constexpr const char* kWindowsTab = "Windows";
constexpr const char* kComputerImage = "NSComputer";

// Displays past the main one are listed as "Display#" and their number: the prefix is the key.
constexpr std::string_view kNumberedDisplay = "Display#";

std::string localized(const std::string& key) {
  const std::string_view text(key);
  if (text.size() > kNumberedDisplay.size() && text.substr(0, kNumberedDisplay.size()) == kNumberedDisplay &&
      text.find_first_not_of("0123456789", kNumberedDisplay.size()) == std::string_view::npos) {
    return NSLocalizedString(std::string(kNumberedDisplay)) + key.substr(kNumberedDisplay.size());
  }
  return NSLocalizedString(key);
}

std::shared_ptr<const NSImage> toNSImage(const desktop::RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.stride < static_cast<size_t>(image.width) * 4 ||
      image.pixels.size() < image.stride * static_cast<size_t>(image.height)) {
    return nullptr;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
          (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
    }
  }
  return std::make_shared<NSImage>(image.width, image.height, std::move(pixels));
}

std::shared_ptr<const NSImage> toNSImage(const std::shared_ptr<const desktop::RgbaImage>& image) {
  return image ? toNSImage(*image) : nullptr;
}

int64_t overlapArea(const desktop::Rect& a, const desktop::Rect& b) {
  const int64_t x0 = std::max(a.x, b.x);
  const int64_t y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min(a.x + a.width, b.x + b.width);
  const int64_t y1 = std::min(a.y + a.height, b.y + b.height);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

const char* tabOfType(int type) {
  switch (type) {
    case ScreenShareDialogController::kWindows: return kWindowsTab;
    case ScreenShareDialogController::kApplications: return kApplicationsTab;
    default: return kDesktopTab;
  }
}
}  // namespace

ScreenShareDialogController::ScreenShareDialogController() : desktop_(desktop::IDesktop::system()) {
  // init: the window of the "ScreenSharing" layout, empty lists and selections.
  mTabView.addTabViewItem(kDesktopTab, localized("Desktop"));
  mTabView.addTabViewItem(kApplicationsTab, localized("Applications"));
  mTabView.addTabViewItem(kWindowsTab, localized("Windows"));
  mTabView.shouldSelectTabViewItem = [this](const std::string& identifier) { return shouldSelectTabViewItem(identifier); };
  mShare.title = localized("Share");
  mShare.action = [this](NSButton*) { share(); };
  mCancel.title = localized("Cancel");
  mCancel.action = [this](NSButton*) { cancel(); };
  mEnable.title = localized("Enable");
  mEnable.action = [this](NSButton*) { launchAccessibility(); };
  for (NSButton* box : {&mCheckFullScreen, &mShareSystemAudio, &mOptimizeforVideo}) box->setButtonType(NSButtonTypeToggle);
  mCollectionView.selectionObserver = [this] { observeSelectionIndexes(); };
  layOut();
  window_.setContentView(&content_);
  window_.setTitle(localized("Screen Share"));
  window_.orderOut();
  // awakeFromNib
  mCheckFullScreen.setState(NSControlStateValueOff);
  mCheckFullScreen.setEnabled(true);
  mCheckFullScreen.setHidden(false);
}

ScreenShareDialogController::~ScreenShareDialogController() {
  // A dialog replaced or closed before its modal run began never starts one.
  if (modalStart_ != 0) NSMainQueue::main().cancel(modalStart_);
  mCollectionView.selectionObserver = nullptr;
  mCollectionView.removeAllItems();
  if (NSApplication::sharedApplication().modalWindow() == &window_) NSApplication::sharedApplication().stopModal();
}

void ScreenShareDialogController::layOut() {
  constexpr double kWidth = 720;
  constexpr double kHeight = 560;
  window_.setFrame(NSRect{0, 0, kWidth, kHeight}, false);
  content_.setFrame(NSRect{0, 0, kWidth, kHeight});
  const std::pair<NSView*, NSRect> placed[] = {
      {&mTabView, {20, 500, 680, 40}},
      {&mWhitelistText, {20, 460, 680, 36}},
      {&mAccessibilityText, {20, 400, 680, 50}},
      {&mListView, {20, 150, 680, 300}},
      {&mMonitorForWindowSharingText, {20, 118, 330, 22}},
      {&mMonitorForWindowSharing, {360, 116, 200, 26}},
      {&mCheckFullScreen, {20, 88, 400, 22}},
      {&mWhileSharingText, {20, 64, 200, 20}},
      {&mOptimizeforVideo, {40, 42, 300, 20}},
      {&mShareSystemAudio, {40, 20, 300, 20}},
      {&mEnable, {420, 16, 90, 30}},
      {&mCancel, {520, 16, 80, 30}},
      {&mShare, {610, 16, 90, 30}},
  };
  for (const auto& [view, frame] : placed) {
    view->setFrame(frame);
    content_.addSubview(view);
  }
  mCollectionView.setFrame(mListView.bounds());
  mListView.addSubview(&mCollectionView);
}

void ScreenShareDialogController::doDialog(TShareDialogModel model, int screenType) {
  model_ = std::move(model);
  mWindowList = model_.windowList;
  mApplicationList = model_.applicationList;
  mNumMonitors = std::max(model_.numMonitors, 0);
  mSelectedType = screenType;
  mDisabledCaptureTypes = model_.disabledCaptureTypes;
  // Only asks: the dialog never brings up the system's own prompt.
  mAccessibility = desktop_->accessibilityEnabled();
  mbWhitelist = model_.hasAllowOrDenyList;
  mSelectedApps.assign(numApps(), 0);
  mSelectedWindows.assign(numWindowEntries(), 0);
  if (!mSelectedWindows.empty()) mSelectedWindows[0] = 1;
  windowDidLoad();
  initializeDialog();
  window_.setLevel(kWindowLevel);
  placeOverMeeting();
  window_.makeKeyAndOrderFront();
}

void ScreenShareDialogController::placeOverMeeting() {
  const std::optional<NSRect> screen = NSScreen::mainScreenVisibleFrame();
  NSRect frame = window_.frame();
  // Over the meeting window the request came from, else in the middle of the screen.
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  NSView* view = NSView::viewForHandle(host ? host->GetWindowHandle() : nullptr);
  const NSWindow* meeting = view != nullptr ? view->window() : nullptr;
  const std::optional<NSRect> over = meeting != nullptr ? std::optional<NSRect>(meeting->frame()) : screen;
  if (!over) return;
  frame.x = over->x + (over->width - frame.width) / 2;
  frame.y = over->y + (over->height - frame.height) / 2;
  if (screen) {
    // Wholly on the screen, its top left kept where it is larger than the screen.
    frame.x = std::max(screen->x, std::min(frame.x, screen->x + screen->width - frame.width));
    frame.y = std::min(screen->y + screen->height - frame.height, std::max(frame.y, screen->y));
  }
  window_.setFrame(frame, false);
}

void ScreenShareDialogController::windowDidLoad() {
  modalStart_ = NSMainQueue::main().after(kModalDelayMs, [this] {
    modalStart_ = 0;
    if (closed_) return;
    // Written at once: whoever watches the log knows the program waits for the participant now.
    CLogger::logString(kLogInfo, "Screen share dialog waits for the participant's choice", true);
    NSApplication::sharedApplication().runModalForWindow(&window_);
  });
}

bool ScreenShareDialogController::optionsOnlyMode() const {
  return model_.useCefSS && model_.useCefSSOptionsOnly && model_.pageCapture;
}

void ScreenShareDialogController::initializeDialog() {
  if (optionsOnlyMode()) mDisabledCaptureTypes |= kDisableApplications;
  const int disabled = mDisabledCaptureTypes & kAllTypesDisabled;
  if (disabled != 0 && disabled != kAllTypesDisabled) {
    const auto isDisabled = [disabled](int type) {
      const int bit = type == kDesktop ? kDisableDesktop : type == kWindows ? kDisableWindows : kDisableApplications;
      return (disabled & bit) != 0;
    };
    // Desktop -> Windows -> Applications -> Desktop, to the first type offered.
    while (isDisabled(mSelectedType)) mSelectedType = (mSelectedType + 1) % 3;
    if ((disabled & kDisableDesktop) != 0) mTabView.removeTabViewItem(kDesktopTab);
    if ((disabled & kDisableApplications) != 0) mTabView.removeTabViewItem(kApplicationsTab);
    if ((disabled & kDisableWindows) != 0) mTabView.removeTabViewItem(kWindowsTab);
  }
  mWhitelistText.setHidden(false);
  if (mNumMonitors >= 2 && numWindowEntries() >= 2) {
    mMonitorForWindowSharing.insertItemWithTitle(localized((*mWindowList)[0].name), 0);
    mMonitorForWindowSharing.insertItemWithTitle(localized((*mWindowList)[1].name), 1);
    observing_ = true;
    mMonitorForWindowSharingText.string = localized("Select monitor to share applications/windows");
  }
  mMonitorForWindowSharing.setHidden(true);
  mMonitorForWindowSharingText.setHidden(true);
  mMonitorForWindowSharing.selectItemAtIndex(0);

  mTabView.selectTabViewItemWithIdentifier(tabOfType(mSelectedType));
  if (mSelectedType == kWindows) {
    windowsSelected();
  } else if (mSelectedType == kApplications) {
    applicationsSelected();
  } else {
    desktopSelected();
  }

  mCheckFullScreen.setState(model_.fullScreen ? NSControlStateValueOn : NSControlStateValueOff);
  mCheckFullScreen.title = localized("Force share in full screen for attendees");
  if (!model_.videoOptions) {
    mOptimizeforVideo.setHidden(true);
    mWhileSharingText.setHidden(true);
    mShareSystemAudio.setHidden(true);
  }
  mOptimizeforVideo.setState(NSControlStateValueOff);
  mOptimizeforVideo.title = localized("Optimize for video clips");
  mWhileSharingText.string = localized("While sharing,");
  mShareSystemAudio.setState(NSControlStateValueOff);
  if (model_.systemAudioAvailable) {
    mShareSystemAudio.title = localized("Include system audio");
  } else {
    mShareSystemAudio.setHidden(true);
  }
}

bool ScreenShareDialogController::shouldSelectTabViewItem(const std::string& identifier) {
  if (identifier == kDesktopTab) desktopSelected();
  if (identifier == kApplicationsTab) applicationsSelected();
  if (identifier == kWindowsTab) windowsSelected();
  return true;
}

void ScreenShareDialogController::clearAllSelections() {
  std::fill(mSelectedApps.begin(), mSelectedApps.end(), 0);
  std::fill(mSelectedWindows.begin(), mSelectedWindows.end(), 0);
  if (!mSelectedWindows.empty()) mSelectedWindows[0] = 1;
  mNumDisplaysSelected = mNumAppsSelected = mNumWindowsSelected = 0;
  mCollectionView.removeAllItems();
  mMonitorForWindowSharing.selectItemAtIndex(0);
}

void ScreenShareDialogController::showWhitelistText(const std::string& instruction) {
  std::string text = localized(instruction);
  if (mbWhitelist) {
    text += "\n" + localized("You will be able to screen share only the applications approved by your administrator");
  }
  mWhitelistText.string = text;
}

void ScreenShareDialogController::showAccessibilityMissing() {
  mAccessibilityText.string = localized(
      "To use this feature please enable accessibility for 'velnorquenthaddin' by clicking the 'Enable' button "
      "below and then navigating to the Privacy Tab:");
  mAccessibilityText.setHidden(false);
  mWhitelistText.setHidden(true);
  mListView.setHidden(true);
  mEnable.setHidden(false);
}

void ScreenShareDialogController::showDisplayPopUpForWindows(bool show) {
  if (!show || mNumMonitors < 2) return;
  mMonitorForWindowSharing.setHidden(false);
  mMonitorForWindowSharing.enabled = false;
  mMonitorForWindowSharingText.setHidden(false);
}

void ScreenShareDialogController::desktopSelected() {
  mSelectedType = kDesktop;
  clearAllSelections();
  mAccessibilityText.setHidden(true);
  mMonitorForWindowSharing.setHidden(true);
  mMonitorForWindowSharingText.setHidden(true);
  mWhitelistText.string = mNumMonitors >= 2 ? localized("Select a desktop to share:") : std::string();
  mWhitelistText.setHidden(false);
  mEnable.setHidden(true);
  std::vector<TShareItem> items;
  const std::vector<desktop::DisplayInfo> displays = desktop_->activeDisplays();
  for (size_t i = 0; i < displays.size(); ++i) {
    TShareItem item;
    if (i < kMaxDisplayThumbnails) {
      const desktop::Rect whole{0, 0, displays[i].bounds.width, displays[i].bounds.height};
      if (auto image = desktop_->createDisplayImage(displays[i].id, whole)) item.image = toNSImage(*image);
    }
    if (displays.size() == 1 || i >= numWindowEntries()) {
      item.name = localized("Desktop");
    } else {
      item.name = localized((*mWindowList)[i].name);
    }
    item.icon = NSImage::imageNamed(kComputerImage);
    items.push_back(std::move(item));
  }
  mShare.setEnabled(true);
  mListView.setHidden(false);
  mCollectionView.setHidden(false);
  mCollectionView.avoidsEmptySelection = true;
  mCollectionView.selectable = true;
  mCollectionView.allowsMultipleSelection = false;
  mCollectionView.setContent(std::move(items));
}

void ScreenShareDialogController::applicationsSelected() {
  mSelectedType = kApplications;
  clearAllSelections();
  mShare.setEnabled(mNumAppsSelected > 0);
  mWhitelistText.setHidden(false);
  mAccessibilityText.setHidden(true);
  mEnable.setHidden(true);
  const std::vector<desktop::WindowInfo> onScreen = desktop_->onScreenWindows();
  std::vector<TShareItem> items;
  for (size_t a = 0; a < numApps(); ++a) {
    const ApplicationInfo& app = (*mApplicationList)[a];
    TShareItem item{app.name, nullptr, toNSImage(app.icon)};
    // A window of the application, from the back-most forward.
    for (auto w = onScreen.rbegin(); w != onScreen.rend() && !item.image; ++w) {
      if (w->ownerPid == app.processId) item.image = windowImage(w->number);
    }
    items.push_back(std::move(item));
  }
  mCollectionView.avoidsEmptySelection = false;
  mCollectionView.setContent(std::move(items));
  if (mAccessibility) {
    mListView.setHidden(false);
    mCollectionView.setHidden(false);
    mCollectionView.selectable = true;
    mCollectionView.allowsMultipleSelection = true;
    showDisplayPopUpForWindows(true);
  } else {
    showAccessibilityMissing();
  }
  showWhitelistText("Select applications to share:");
}

void ScreenShareDialogController::windowsSelected() {
  mSelectedType = kWindows;
  clearAllSelections();
  mShare.setEnabled(mNumWindowsSelected > 0);
  mWhitelistText.setHidden(false);
  mAccessibilityText.setHidden(true);
  mEnable.setHidden(true);
  std::vector<TShareItem> items;
  for (size_t i = static_cast<size_t>(mNumMonitors); i < numWindowEntries(); ++i) {
    DesktopWindowInfo& entry = (*mWindowList)[i];
    TShareItem item{entry.name, nullptr, toNSImage(entry.icon)};
    if (guessWindowID(&entry)) item.image = windowImage(entry.windowId);
    items.push_back(std::move(item));
  }
  mCollectionView.avoidsEmptySelection = false;
  mCollectionView.setContent(std::move(items));
  if (mAccessibility) {
    mCollectionView.selectable = true;
    mCollectionView.allowsMultipleSelection = !optionsOnlyMode();
    mListView.setHidden(false);
    mCollectionView.setHidden(false);
    showDisplayPopUpForWindows(!optionsOnlyMode());
  } else {
    showAccessibilityMissing();
  }
  showWhitelistText("Select windows to share:");
}

std::shared_ptr<const NSImage> ScreenShareDialogController::windowImage(desktop::WindowNumber window) {
  auto image = desktop_->createWindowListImage(std::nullopt, {window});
  return image ? toNSImage(*image) : nullptr;
}

bool ScreenShareDialogController::guessWindowID(DesktopWindowInfo* entry) {
  if (entry == nullptr) return false;
  if (entry->windowIdKnown) return true;
  const auto position = desktop::axPoint(*desktop_, entry->element, desktop::ax::kPosition);
  const auto size = desktop::axSize(*desktop_, entry->element, desktop::ax::kSize);
  if (!position || !size) return false;
  for (const desktop::WindowInfo& window : desktop_->onScreenWindows()) {
    if (window.ownerPid != entry->processId) continue;
    if (static_cast<double>(window.bounds.x) == position->x && static_cast<double>(window.bounds.y) == position->y &&
        static_cast<double>(window.bounds.width) == size->width &&
        static_cast<double>(window.bounds.height) == size->height) {
      entry->windowId = window.number;
      entry->windowIdKnown = true;
      break;
    }
  }
  return entry->windowIdKnown;
}

std::optional<desktop::Rect> ScreenShareDialogController::windowRect(const DesktopWindowInfo& entry) {
  const auto position = desktop::axPoint(*desktop_, entry.element, desktop::ax::kPosition);
  const auto size = desktop::axSize(*desktop_, entry.element, desktop::ax::kSize);
  if (!position || !size) return std::nullopt;
  return desktop::Rect{static_cast<int64_t>(position->x), static_cast<int64_t>(position->y),
                       static_cast<int64_t>(size->width), static_cast<int64_t>(size->height)};
}

void ScreenShareDialogController::observeSelectionIndexes() {
  if (mSelectedType != kWindows && mSelectedType != kApplications) return;
  const std::vector<size_t>& selected = mCollectionView.selectionIndexes();
  // Share can be pressed once something is chosen, whatever the number of displays.
  mShare.setEnabled(!selected.empty());
  if (!observing_) return;
  if (selected.empty()) {
    mMonitorForWindowSharing.enabled = false;
    return;
  }
  if (selected.size() != 1) return;
  mMonitorForWindowSharing.enabled = true;
  const DesktopWindowInfo* window = nullptr;
  if (mSelectedType == kWindows) {
    const size_t index = static_cast<size_t>(mNumMonitors) + selected.front();
    if (index < numWindowEntries()) window = &(*mWindowList)[index];
  } else if (selected.front() < numApps()) {
    const desktop::Pid pid = (*mApplicationList)[selected.front()].processId;
    for (size_t i = static_cast<size_t>(mNumMonitors); i < numWindowEntries() && window == nullptr; ++i) {
      if ((*mWindowList)[i].processId == pid) window = &(*mWindowList)[i];
    }
  }
  std::optional<desktop::Rect> rect = window != nullptr ? windowRect(*window) : std::nullopt;
  std::optional<desktop::Rect> first =
      numWindowEntries() > 0 ? desktop_->displayBounds((*mWindowList)[0].displayId) : std::nullopt;
  if (!rect || !first || rect->empty()) {
    mMonitorForWindowSharing.selectItemAtIndex(0);
    return;
  }
  const double area = static_cast<double>(rect->width) * static_cast<double>(rect->height);
  const bool onFirst = static_cast<double>(overlapArea(*rect, *first)) > kFirstDisplayShare * area;
  mMonitorForWindowSharing.selectItemAtIndex(onFirst ? 0 : 1);
}

void ScreenShareDialogController::share() {
  NSApplication::sharedApplication().stopModal();
  paletteWindowController.reset();
  TCaptureTypeResult result;
  result.captureType = mSelectedType;
  const std::vector<size_t> selected = mCollectionView.selectionIndexes();
  const size_t monitors = std::min(static_cast<size_t>(mNumMonitors), mSelectedWindows.size());
  int display = 0;
  if (mSelectedType == kDesktop) {
    std::fill(mSelectedWindows.begin(), mSelectedWindows.end(), 0);
    result.windows.assign(mSelectedWindows.size(), 0);
    for (size_t j : selected) {
      if (j >= mSelectedWindows.size()) continue;
      mSelectedWindows[j] = 1;
      result.windows[j] = 1;
      ++mNumDisplaysSelected;
    }
  } else {
    std::fill(mSelectedWindows.begin(), mSelectedWindows.begin() + static_cast<std::ptrdiff_t>(monitors), 0);
    if (mSelectedType == kWindows) {
      result.apps = mSelectedApps;
      result.windows.assign(mSelectedWindows.size(), 0);
      for (size_t j : selected) {
        const size_t index = monitors + j;
        if (index >= mSelectedWindows.size()) continue;
        result.windows[index] = 1;
        mSelectedWindows[index] = 1;
        ++mNumWindowsSelected;
      }
    } else {
      result.windows = mSelectedWindows;
      result.apps.assign(mSelectedApps.size(), 0);
      for (size_t j : selected) {
        if (j >= mSelectedApps.size()) continue;
        result.apps[j] = 1;
        mSelectedApps[j] = 1;
        ++mNumAppsSelected;
      }
    }
    if (mNumMonitors >= 2) display = std::max(mMonitorForWindowSharing.indexOfSelectedItem(), 0);
  }
  result.display = display;
  if (model_.useCefSS && model_.pageCapture && model_.applyChoice) {
    model_.applyChoice(mSelectedType, mSelectedWindows, mSelectedApps, display);
  }
  result.fullScreen = mCheckFullScreen.state() == NSControlStateValueOn;
  result.systemAudio = mShareSystemAudio.state() == NSControlStateValueOn;
  result.optimizeForVideo = mOptimizeforVideo.state() == NSControlStateValueOn;
  result.pageCapture = model_.pageCapture;
  close(result);
}

void ScreenShareDialogController::cancel() {
  NSApplication::sharedApplication().stopModal();
  clearAllSelections();
  close(TCaptureTypeResult::cancelled());
}

void ScreenShareDialogController::launchAccessibility() {
  NSWorkspace::sharedWorkspace().openURL(kAccessibilitySettingsUrl);
  clearAllSelections();
  cancel();
}

void ScreenShareDialogController::cleanUp() {
  mCollectionView.removeAllItems();
}

void ScreenShareDialogController::close(const TCaptureTypeResult& result) {
  if (closed_) return;
  closed_ = true;
  result.send(browser);
  cleanUp();
  window_.close();
  if (onClose) onClose();
}
