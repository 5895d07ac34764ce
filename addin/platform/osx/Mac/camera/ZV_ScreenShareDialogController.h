#pragma once
// The screen-share selection dialog: tabs "Desktop", "Applications" and "Windows" of thumbnails,
// the monitor to use for window and application sharing, the participants' full-screen view check
// box, the Accessibility prompt, and Share, Cancel, Help and Enable. The controller keeps the
// dialog's state as the UI toolkit's views and takes its answers from the program's dialog host;
// a host that shows nothing (headless) leaves the dialog open until it is closed, which declines.
// Main thread only; the owner is the camera manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/NSButton.h"
#include "appkit/NSTextView.h"
#include "desktop/Desktop.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"

class PlatformCameraManager;

// One thumbnail of the collection view.
struct ScreenShareItem {
    std::string name;
    std::shared_ptr<const desktop::RgbaImage> image;
    std::shared_ptr<const desktop::RgbaImage> icon;
    std::string iconName;  // a named system image when there is no icon picture
};

class ZV_ScreenShareDialogController {
public:
    enum SelectedType : int32_t { kDesktopType = 0, kWindowsType = 1, kApplicationsType = 2 };
    // Bits of the disabled capture types.
    static constexpr int32_t kDisableDesktop = 1;
    static constexpr int32_t kDisableApplications = 2;
    static constexpr int32_t kDisableWindows = 4;
    // A window more than this share of which lies on the first display is shared from it.
    static constexpr double kMainDisplayShare = 0.3;
    static constexpr const char* kAccessibilityPane = "/System/Library/PreferencePanes/Security.prefPane";

    // A tab view of identifiers, a collection view with its selection, a popup: what the window
    // resource "ScreenSharing" holds, as state.
    struct TabView {
        std::vector<std::string> identifiers;
        std::vector<std::string> labels;
        std::string selected;
    };
    struct CollectionView {
        bool hidden = false;
        bool multipleSelection = false;
        bool allowsEmptySelection = true;
        std::vector<int32_t> selectionIndexes;
    };
    struct PopUpButton {
        std::vector<std::string> items;
        int32_t selectedIndex = 0;
        bool hidden = true;
        bool enabled = true;
    };

    ZV_ScreenShareDialogController();
    ~ZV_ScreenShareDialogController();
    ZV_ScreenShareDialogController(const ZV_ScreenShareDialogController&) = delete;
    ZV_ScreenShareDialogController& operator=(const ZV_ScreenShareDialogController&) = delete;

    void doDialog(PlatformCameraManager* manager, std::vector<DesktopWindowInfo>* windows,
                  std::vector<ApplicationInfo>* applications, int32_t numMonitors, int32_t numApps, int32_t numWindows,
                  int32_t screenType, const std::string& helpURL);
    void initializeDialog();
    void cleanUp();
    void clearAllSelections();
    void desktopSelected();
    void applicationsSelected();
    void windowsSelected();
    // Actions.
    void cancel();
    void share();
    void help();
    void launchAccessibility();
    int32_t selectedType() const { return mSelectedType; }
    // Selecting a tab runs its selection method; the change is always allowed.
    bool tabViewShouldSelectTabViewItem(const std::string& identifier);
    // The collection view's selection changed.
    void observeSelectionIndexes();
    void selectItems(const std::vector<int32_t>& indexes);
    // The participant's choice in the monitor popup (while it is enabled).
    void selectMonitor(int32_t index);
    bool guessWindowID(DesktopWindowInfo& window);

    const std::vector<ScreenShareItem>& screenShareItems() const { return m_items; }
    const TabView& tabView() const { return mTabView; }
    const CollectionView& collectionView() const { return mCollectionView; }
    const PopUpButton& monitorForWindowSharing() const { return mMonitorForWindowSharing; }
    NSButton& shareButton() { return mShare; }
    NSButton& enableButton() { return mEnable; }
    NSButton& checkFullScreen() { return mCheckFullScreen; }
    const NSTextView& accessibilityText() const { return mAccessibilityText; }
    const NSTextView& whitelistText() const { return mWhitelistText; }
    const NSTextView& fullScreenText() const { return mFullsScreenText; }
    const NSTextView& monitorText() const { return mMonitorForWindowSharingText; }
    bool isOpen() const { return m_open; }
    // The lists the dialog shows: copies taken as it opened, so that the manager may rebuild or
    // clear its own while the dialog is open.
    ShareLists& shownLists() { return mShownLists; }
    int32_t windowLevel() const { return m_windowLevel; }

    // Shows the dialog and answers it through the controller's actions, now or later. Installed by
    // the program or a test; none (headless): the dialog is declined at once, traced.
    static inline std::function<void(ZV_ScreenShareDialogController& dialog)> s_dialogHost;
    // Opens a file or an address through the shared workspace. Installed by the program or a test.
    static inline std::function<void(const std::string& location)> s_openLocation;

private:
    void showAccessibilityPrompt();
    // The applications and windows tabs: multiple choice, the popup offered, or the prompt.
    void showListTab(const char* instruction);
    void setMonitorPopupFromWindow(const DesktopWindowInfo* window);
    int32_t CountFlags(const std::vector<int32_t>& flags, size_t from) const;
    // Ends the dialog as cancelled: closed, refused, and the device told that capture failed.
    void Decline();

    NSButton mShare;
    NSButton mEnable;
    NSButton mCheckFullScreen;
    TabView mTabView;
    CollectionView mCollectionView;
    NSTextView mAccessibilityText;
    NSTextView mWhitelistText;
    NSTextView mFullsScreenText;
    PopUpButton mMonitorForWindowSharing;
    NSTextView mMonitorForWindowSharingText;
    PlatformCameraManager* mCameraManager = nullptr;
    ShareLists mShownLists;
    std::vector<DesktopWindowInfo>* mWindowList = nullptr;
    std::vector<ApplicationInfo>* mApplicationList = nullptr;
    int32_t mNumMonitors = 0;
    std::vector<int32_t> mSelectedWindows;
    std::vector<int32_t> mSelectedApps;
    int32_t mSelectedType = kDesktopType;
    int32_t mNumDisplaysSelected = 0;
    int32_t mNumAppsSelected = 0;
    int32_t mNumWindowsSelected = 0;
    int32_t mDisabledCaptureTypes = 0;
    bool mAccessibility = false;
    bool mbWhitelist = false;
    bool mbSecureDesktopSharing = false;
    std::string mHelpURL;
    std::vector<ScreenShareItem> m_items;
    bool m_observing = false;
    bool m_open = false;
    int32_t m_windowLevel = 0;
};
