#include "platform/osx/Mac/camera/ZV_ScreenShareDialogController.h"

#include <algorithm>

#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"

namespace {

constexpr const char* kTabIds[] = {"Desktop", "Windows", "Applications"};
constexpr int32_t kDisableBits[] = {ZV_ScreenShareDialogController::kDisableDesktop,
                                    ZV_ScreenShareDialogController::kDisableWindows,
                                    ZV_ScreenShareDialogController::kDisableApplications};
constexpr int32_t kAllTypes = ZV_ScreenShareDialogController::kDisableDesktop |
                              ZV_ScreenShareDialogController::kDisableApplications |
                              ZV_ScreenShareDialogController::kDisableWindows;
// The floating-window level.
constexpr int32_t kFloatingWindowLevel = 5;
constexpr const char* kAdminLine =
    "You will be able to screen share only the applications approved by your administrator";
constexpr const char* kAccessibilityPrompt =
    "To use this feature please enable accessibility for 'velnorquenthaddin' by clicking the 'Enable' button below "
    "and then navigating to the Privacy Tab:";
constexpr const char* kComputerImage = "NSImageNameComputer";
constexpr int32_t kMaxMonitorChoices = 2;

std::shared_ptr<const desktop::RgbaImage> Shared(std::optional<desktop::RgbaImage> image) {
    if (!image) return nullptr;
    return std::make_shared<const desktop::RgbaImage>(std::move(*image));
}

int64_t Area(const desktop::Rect& r) { return r.empty() ? 0 : r.width * r.height; }

desktop::Rect Intersect(const desktop::Rect& a, const desktop::Rect& b) {
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace

ZV_ScreenShareDialogController::ZV_ScreenShareDialogController()
    : mShare(NSRect{}), mEnable(NSRect{}), mCheckFullScreen(NSRect{}), mAccessibilityText(NSRect{}),
      mWhitelistText(NSRect{}), mFullsScreenText(NSRect{}), mMonitorForWindowSharingText(NSRect{}) {
    // The window resource "ScreenSharing".
    mTabView.identifiers = {"Desktop", "Applications", "Windows"};
    mTabView.labels = mTabView.identifiers;
    mCheckFullScreen.setButtonType(NSButtonTypeToggle);
    mShare.action = [this](NSButton*) { share(); };
    mEnable.action = [this](NSButton*) { launchAccessibility(); };
}

ZV_ScreenShareDialogController::~ZV_ScreenShareDialogController() { m_observing = false; }

void ZV_ScreenShareDialogController::doDialog(PlatformCameraManager* manager, std::vector<DesktopWindowInfo>* windows,
                                              std::vector<ApplicationInfo>* applications, int32_t numMonitors,
                                              int32_t numApps, int32_t numWindows, int32_t screenType,
                                              const std::string& helpURL) {
    mCameraManager = manager;
    mShownLists.windowList = *windows;
    mShownLists.applicationList = *applications;
    mWindowList = &mShownLists.windowList;
    mApplicationList = &mShownLists.applicationList;
    mNumMonitors = numMonitors;
    mSelectedType = screenType;
    mDisabledCaptureTypes = manager->disabledCaptureTypes();
    PlatformScreenCamera* device = manager->screenCamera();
    mAccessibility = device != nullptr && device->desktop().accessibilityEnabled();
    mHelpURL = helpURL;
    if (device != nullptr) {
        mbWhitelist = !device->shareWindows().appList(0).empty() || !device->shareWindows().appList(1).empty();
        mbSecureDesktopSharing = device->sharingOption(PlatformScreenCamera::kSecureDesktopSharing);
    }
    mSelectedApps.assign(static_cast<size_t>(std::max(numApps, 0)), 0);
    mSelectedWindows.assign(static_cast<size_t>(std::max(numWindows, 0)), 0);
    if (!mSelectedWindows.empty()) mSelectedWindows[0] = 1;
    initializeDialog();
    m_windowLevel = kFloatingWindowLevel;
    m_open = true;
}

void ZV_ScreenShareDialogController::initializeDialog() {
    const int32_t disabled = mDisabledCaptureTypes & kAllTypes;
    if (disabled != 0 && disabled != kAllTypes) {
        // One step along desktop -> windows -> applications -> desktop.
        if (mSelectedType == kDesktopType && (disabled & kDisableDesktop) != 0)
            mSelectedType = kWindowsType;
        else if (mSelectedType == kWindowsType && (disabled & kDisableWindows) != 0)
            mSelectedType = kApplicationsType;
        else if (mSelectedType == kApplicationsType && (disabled & kDisableApplications) != 0)
            mSelectedType = kDesktopType;
        for (int32_t type = 0; type < 3; ++type) {
            if ((disabled & kDisableBits[type]) == 0) continue;
            auto at = std::find(mTabView.identifiers.begin(), mTabView.identifiers.end(), kTabIds[type]);
            if (at == mTabView.identifiers.end()) continue;
            mTabView.labels.erase(mTabView.labels.begin() + (at - mTabView.identifiers.begin()));
            mTabView.identifiers.erase(at);
        }
    }
    if (mbSecureDesktopSharing && !mTabView.labels.empty()) mTabView.labels[0] = "Secure Desktop Sharing";
    mWhitelistText.setHidden(false);
    if (mNumMonitors >= 2) {
        for (int32_t i = 0; i < mNumMonitors && i < kMaxMonitorChoices && i < static_cast<int32_t>(mWindowList->size());
             ++i)
            mMonitorForWindowSharing.items.push_back((*mWindowList)[static_cast<size_t>(i)].name);
        m_observing = true;
        mMonitorForWindowSharingText.string = "Select monitor to share applications/windows";
    }
    mMonitorForWindowSharing.hidden = true;
    mMonitorForWindowSharingText.setHidden(true);
    mMonitorForWindowSharing.selectedIndex = 0;
    mTabView.selected = kTabIds[mSelectedType];
    switch (mSelectedType) {
    case kWindowsType: windowsSelected(); break;
    case kApplicationsType: applicationsSelected(); break;
    default: desktopSelected(); break;
    }
    mCheckFullScreen.setState(mCameraManager->changeParticipantView() ? NSControlStateValueOn : NSControlStateValueOff);
    if (!mCameraManager->allowParticipantViewSelection()) {
        mCheckFullScreen.setEnabled(false);
        mCheckFullScreen.setHidden(true);
        mFullsScreenText.setHidden(true);
    }
}

bool ZV_ScreenShareDialogController::tabViewShouldSelectTabViewItem(const std::string& identifier) {
    if (identifier == "Desktop") desktopSelected();
    if (identifier == "Applications") applicationsSelected();
    if (identifier == "Windows") windowsSelected();
    mTabView.selected = identifier;
    return true;
}

void ZV_ScreenShareDialogController::clearAllSelections() {
    std::fill(mSelectedWindows.begin(), mSelectedWindows.end(), 0);
    std::fill(mSelectedApps.begin(), mSelectedApps.end(), 0);
    if (!mSelectedWindows.empty()) mSelectedWindows[0] = 1;
    mNumDisplaysSelected = mNumAppsSelected = mNumWindowsSelected = 0;
    m_items.clear();
    mCollectionView.selectionIndexes.clear();
    mMonitorForWindowSharing.selectedIndex = 0;
}

void ZV_ScreenShareDialogController::showAccessibilityPrompt() {
    mAccessibilityText.string = kAccessibilityPrompt;
    mAccessibilityText.setHidden(false);
    mWhitelistText.setHidden(true);
    mEnable.setHidden(false);
    mCollectionView.hidden = true;
}

void ZV_ScreenShareDialogController::showListTab(const char* instruction) {
    mCollectionView.multipleSelection = true;
    mCollectionView.allowsEmptySelection = true;
    mEnable.setHidden(true);
    if (mAccessibility) {
        mAccessibilityText.setHidden(true);
        mCollectionView.hidden = false;
        if (mNumMonitors >= 2) {
            mMonitorForWindowSharing.hidden = false;
            mMonitorForWindowSharing.enabled = false;
            mMonitorForWindowSharingText.setHidden(false);
        }
        mWhitelistText.setHidden(false);
    } else {
        showAccessibilityPrompt();
    }
    mWhitelistText.string = std::string(instruction) + (mbWhitelist ? std::string("\n") + kAdminLine : "");
}

void ZV_ScreenShareDialogController::desktopSelected() {
    mSelectedType = kDesktopType;
    clearAllSelections();
    mAccessibilityText.setHidden(true);
    mEnable.setHidden(true);
    mMonitorForWindowSharing.hidden = true;
    mMonitorForWindowSharingText.setHidden(true);
    mWhitelistText.setHidden(false);
    mWhitelistText.string = mbSecureDesktopSharing ? kAdminLine : mNumMonitors >= 2 ? "Select a desktop to share:" : "";
    if (mbSecureDesktopSharing && !mAccessibility) {
        showAccessibilityPrompt();
        mShare.setEnabled(false);
        return;
    }
    PlatformScreenCamera* device = mCameraManager->screenCamera();
    for (int32_t i = 0; i < mNumMonitors && i < static_cast<int32_t>(mWindowList->size()); ++i) {
        const DesktopWindowInfo& display = (*mWindowList)[static_cast<size_t>(i)];
        if (!display.isDisplay) break;
        ScreenShareItem item;
        if (device != nullptr)
            item.image = Shared(device->desktop().createDisplayImage(
                display.displayId, desktop::Rect{0, 0, display.rect.width, display.rect.height}));
        item.name = mNumMonitors == 1 ? "Desktop" : display.name;
        item.iconName = kComputerImage;
        m_items.push_back(std::move(item));
    }
    mShare.setEnabled(true);
    mCollectionView.hidden = false;
    mCollectionView.multipleSelection = false;
    mCollectionView.allowsEmptySelection = false;
    if (!m_items.empty()) selectItems({0});
}

void ZV_ScreenShareDialogController::applicationsSelected() {
    mSelectedType = kApplicationsType;
    clearAllSelections();
    mShare.setEnabled(mNumAppsSelected > 0);
    PlatformScreenCamera* device = mCameraManager->screenCamera();
    std::vector<desktop::WindowInfo> onScreen;
    if (device != nullptr) onScreen = device->desktop().onScreenWindows();
    for (const ApplicationInfo& app : *mApplicationList) {
        ScreenShareItem item;
        item.name = app.name;
        item.icon = app.icon;
        for (auto it = onScreen.rbegin(); it != onScreen.rend() && device != nullptr; ++it) {
            if (it->ownerPid != app.pid) continue;
            item.image = Shared(device->desktop().createWindowListImage(std::nullopt, {it->number}));
            if (item.image != nullptr) break;
        }
        m_items.push_back(std::move(item));
    }
    showListTab("Select applications to share:");
}

void ZV_ScreenShareDialogController::windowsSelected() {
    mSelectedType = kWindowsType;
    clearAllSelections();
    mShare.setEnabled(mNumWindowsSelected > 0);
    PlatformScreenCamera* device = mCameraManager->screenCamera();
    for (size_t i = static_cast<size_t>(std::max(mNumMonitors, 0)); i < mWindowList->size(); ++i) {
        DesktopWindowInfo& window = (*mWindowList)[i];
        if (window.isDisplay) continue;
        ScreenShareItem item;
        item.name = window.name;
        item.icon = window.icon;
        if (device != nullptr && guessWindowID(window))
            item.image = Shared(device->desktop().createWindowListImage(std::nullopt, {window.windowNumber}));
        m_items.push_back(std::move(item));
    }
    showListTab("Select windows to share:");
}

bool ZV_ScreenShareDialogController::guessWindowID(DesktopWindowInfo& window) {
    if (window.windowNumberKnown) return true;
    PlatformScreenCamera* device = mCameraManager->screenCamera();
    if (device == nullptr) return false;
    return device->shareWindows().FindWindowNumber(window);
}

void ZV_ScreenShareDialogController::selectItems(const std::vector<int32_t>& indexes) {
    std::vector<int32_t> valid;
    for (int32_t i : indexes)
        if (i >= 0 && i < static_cast<int32_t>(m_items.size())) valid.push_back(i);
    if (!mCollectionView.multipleSelection && valid.size() > 1) valid.resize(1);
    if (valid.empty() && !mCollectionView.allowsEmptySelection) return;
    mCollectionView.selectionIndexes = valid;
    // Windows and applications can be shared once one is chosen.
    if (mSelectedType != kDesktopType && (!mbSecureDesktopSharing || mAccessibility)) mShare.setEnabled(!valid.empty());
    observeSelectionIndexes();
}

void ZV_ScreenShareDialogController::selectMonitor(int32_t index) {
    if (!mMonitorForWindowSharing.enabled || index < 0 ||
        index >= static_cast<int32_t>(mMonitorForWindowSharing.items.size()))
        return;
    mMonitorForWindowSharing.selectedIndex = index;
}

void ZV_ScreenShareDialogController::setMonitorPopupFromWindow(const DesktopWindowInfo* window) {
    mMonitorForWindowSharing.enabled = true;
    if (window == nullptr || mWindowList->empty()) {
        mMonitorForWindowSharing.selectedIndex = 0;
        return;
    }
    const desktop::Rect& main = (*mWindowList)[0].rect;
    const desktop::Rect rect = window->rect;
    const int64_t area = Area(rect);
    const double share = area > 0 ? static_cast<double>(Area(Intersect(rect, main))) / static_cast<double>(area) : 0.0;
    mMonitorForWindowSharing.selectedIndex = share > kMainDisplayShare ? 0 : 1;
}

void ZV_ScreenShareDialogController::observeSelectionIndexes() {
    if (!m_observing || mSelectedType == kDesktopType) return;
    const std::vector<int32_t>& selected = mCollectionView.selectionIndexes;
    if (selected.empty()) {
        mMonitorForWindowSharing.enabled = false;
        return;
    }
    if (selected.size() != 1) return;
    const auto index = static_cast<size_t>(selected[0]);
    const DesktopWindowInfo* window = nullptr;
    if (mSelectedType == kWindowsType) {
        const size_t at = static_cast<size_t>(mNumMonitors) + index;
        if (at < mWindowList->size()) window = &(*mWindowList)[at];
    } else if (index < mApplicationList->size()) {
        const desktop::Pid pid = (*mApplicationList)[index].pid;
        for (size_t i = static_cast<size_t>(mNumMonitors); i < mWindowList->size() && window == nullptr; ++i)
            if ((*mWindowList)[i].pid == pid) window = &(*mWindowList)[i];
    }
    if (window != nullptr && window->rect.empty() && mCameraManager->screenCamera() != nullptr) {
        // The dialog's entries carry no bounds yet: the shared-window model measures them.
        DesktopWindowInfo measured = *window;
        measured.rect = mCameraManager->screenCamera()->shareWindows().GetItemRect(measured, false);
        setMonitorPopupFromWindow(&measured);
        return;
    }
    setMonitorPopupFromWindow(window);
}

int32_t ZV_ScreenShareDialogController::CountFlags(const std::vector<int32_t>& flags, size_t from) const {
    int32_t count = 0;
    for (size_t i = from; i < flags.size(); ++i) count += flags[i] != 0 ? 1 : 0;
    return count;
}

void ZV_ScreenShareDialogController::share() {
    if (!m_open) return;
    const auto displays = static_cast<size_t>(std::max(mNumMonitors, 0));
    int32_t monitor = 0;
    if (mSelectedType == kDesktopType) {
        std::fill(mSelectedWindows.begin(), mSelectedWindows.end(), 0);
        for (int32_t i : mCollectionView.selectionIndexes)
            if (static_cast<size_t>(i) < mSelectedWindows.size()) mSelectedWindows[static_cast<size_t>(i)] = 1;
        mNumDisplaysSelected = CountFlags(mSelectedWindows, 0);
    } else {
        for (size_t i = 0; i < displays && i < mSelectedWindows.size(); ++i) mSelectedWindows[i] = 0;
        for (int32_t i : mCollectionView.selectionIndexes) {
            if (mSelectedType == kWindowsType) {
                const size_t at = displays + static_cast<size_t>(i);
                if (at < mSelectedWindows.size()) mSelectedWindows[at] = 1;
            } else if (static_cast<size_t>(i) < mSelectedApps.size()) {
                mSelectedApps[static_cast<size_t>(i)] = 1;
            }
        }
        mNumWindowsSelected = CountFlags(mSelectedWindows, displays);
        mNumAppsSelected = CountFlags(mSelectedApps, 0);
        if (mNumMonitors >= 2 && !mCollectionView.selectionIndexes.empty())
            monitor = mMonitorForWindowSharing.selectedIndex;
    }
    const bool fullScreenView = mCheckFullScreen.state() == NSControlStateValueOn;
    cleanUp();
    m_open = false;
    // Share modes: the dialog's windows and applications types are the screen camera's.
    const int32_t type = mSelectedType == kDesktopType   ? kFullScreen
                         : mSelectedType == kWindowsType ? kWindows
                                                         : kApplications;
    int32_t result = PlatformCameraManager::kShareRefused;
    if (mCameraManager->ApplyScreenShareSelection(type, mSelectedWindows, mSelectedApps, monitor)) {
        mCameraManager->SetChangeParticipantView(fullScreenView);
        result = PlatformCameraManager::kShareChosen;
    }
    mCameraManager->FinishScreenShareDialog(result);
}

void ZV_ScreenShareDialogController::Decline() {
    if (!m_open) return;
    cleanUp();
    m_open = false;
    if (PlatformScreenCamera* device = mCameraManager->screenCamera()) {
        device->SetShareMode(mSelectedType == kDesktopType   ? kFullScreen
                             : mSelectedType == kWindowsType ? kWindows
                                                             : kApplications);
        (void)device->TakeStopRequest(true);
    }
    mCameraManager->FinishScreenShareDialog(PlatformCameraManager::kShareRefused);
}

void ZV_ScreenShareDialogController::cancel() { Decline(); }

void ZV_ScreenShareDialogController::launchAccessibility() {
    if (!m_open) return;
    if (s_openLocation) s_openLocation(kAccessibilityPane);
    Decline();
}

void ZV_ScreenShareDialogController::help() {
    if (s_openLocation) s_openLocation(mHelpURL);
}

void ZV_ScreenShareDialogController::cleanUp() {
    mHelpURL.clear();
    m_items.clear();
}
