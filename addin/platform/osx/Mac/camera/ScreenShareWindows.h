#pragma once
// What the screen camera shows when a participant shares windows or applications rather than a
// whole display: the model of the shareable windows (from the accessibility tree and the window
// list), the restoring of hidden and minimised shared windows, the open menus, and the composite
// of each grab area through the window list: exactly the shared windows over the background,
// masked wherever a window that is not shared lies in front. It also builds the lists the share
// dialog offers and takes the dialog's choices.
//
// Runs on the grab thread (inside a grab) and on the main thread (start, resume, the dialog).
// Locks, outermost first: listLock (windows, tracked windows, menus, the window-list snapshot),
// then allowedWindowsLock, then sharedAppsLock; the first is recursive, a grab takes it again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Desktop.h"

enum ShareMode : int32_t { kFullScreen = 0, kWindows = 1, kApplications = 2, kSecureFullScreen = 3 };

// One display, window, drawer or sheet.
struct DesktopWindowInfo {
    std::string name;  // UTF-8: the window's title, or the display's name
    desktop::DisplayId displayId = 0;
    desktop::WindowNumber windowNumber = 0;
    bool windowNumberKnown = false;
    bool isDisplay = false;
    bool shared = false;
    desktop::AxRef element;
    std::shared_ptr<const desktop::RgbaImage> icon;  // the owning application's (dialog lists)
    desktop::Rect rect;
    bool visited = false;
    desktop::Pid pid = 0;
    const void* owner = nullptr;  // the screen camera the item belongs to
    bool present = false;         // tracked windows: seen by the last rebuild
};

// One application.
struct ApplicationInfo {
    std::string name;
    bool chosen = false;
    desktop::AxRef element;
    std::shared_ptr<const desktop::RgbaImage> icon;
    desktop::Pid pid = 0;
};

// An entry of the application allow or deny list: a name, compared in any case.
struct AppListInfo {
    std::string name;
};

// One open menu, or the menu bar (a fixed rectangle).
struct ShareMenuRect {
    desktop::Rect rect;
    desktop::AxRef element;
    bool fixedRect = false;
};

// The share dialog's lists, held by the camera manager; newest first.
struct ShareLists {
    std::vector<DesktopWindowInfo> windowList;
    std::vector<ApplicationInfo> applicationList;
};

class ScreenShareWindows {
public:
    static constexpr const char* kMeetingApplication = "Velnor Quenth";
    // The background of a composite: red 0.25, green 0.33, blue 0.4.
    static constexpr uint8_t kBackground[4] = {64, 84, 102, 255};

    ScreenShareWindows(std::shared_ptr<desktop::IDesktop> desktop, const void* owner);
    ~ScreenShareWindows();
    ScreenShareWindows(const ScreenShareWindows&) = delete;
    ScreenShareWindows& operator=(const ScreenShareWindows&) = delete;

    // What the camera captures: its mode, its display and capture rectangle (global), and whether
    // the meeting window is in its compact mode.
    void SetShareMode(int32_t mode);
    int32_t shareMode() const;
    void SetCaptureArea(desktop::DisplayId display, const desktop::Rect& captureRect);
    void SetCompactMode(bool compact);
    void SetAppLists(std::vector<AppListInfo> allowList, std::vector<AppListInfo> denyList);
    // One list (0 the allow list, 1 the deny list), as stored.
    std::vector<AppListInfo> appList(int32_t which);
    void SetAppList(int32_t which, std::vector<AppListInfo> list);

    // Every window, drawer and sheet of every running application, each marked shared or not;
    // then whether the grab can compose through the window list.
    bool RebuildWindowList(bool includeMinimized);
    bool useWindowList();
    // True once when no chosen application runs any more (applications mode).
    bool TakeSharedAppsGone();
    bool FindWindowNumber(DesktopWindowInfo& tracked);
    void RestoreSharedWindows();
    void RestoreWindow(const DesktopWindowInfo& item);
    void FreeWindowRecords();
    // On stop: the window numbers found so far are forgotten.
    void FreeTrackedWindows();
    bool RebuildMenuList();
    bool IsActiveAppShared();
    // Whether a remote press or release at `at` (global) lands on what is shared in the window
    // and application modes: a shared window, drawer or sheet, a shared menu, the system's own
    // menus (modes 2 and 3), the menu bar of a shared application in front, or the dock in mode 3
    // with a deny list.
    bool AcceptsRemotePointer(const desktop::Point& at);
    static bool IsNameInList(const std::vector<AppListInfo>& list, std::string_view name);
    desktop::Rect GetItemRect(const DesktopWindowInfo& item, bool clip);
    // Whether a shared window's clipped rectangle holds the point (compared as 16-bit values).
    bool SharedWindowContains(const desktop::Point& point);
    desktop::Rect GetMenuRect(ShareMenuRect& menu);

    // Reads `area` (global, inside the capture rectangle) of the capture display into the grab
    // (the capture rectangle's pixels, top row first).
    void ReadDisplay(const desktop::Rect& area, desktop::RgbaImage& grab);
    // One dirty area of a grab through the window list; `grabDirty` are the grab's dirty areas
    // (the last may grow).
    void CompositeThroughWindowList(const desktop::Rect& dirty, desktop::RgbaImage& grab,
                                    std::vector<desktop::Rect>& grabDirty);
    // One dirty area of a full-display grab while the meeting window is compact and the capture
    // display is the main one: the display as it is, but where the meeting's own windows lie the
    // windows behind them (over the background); the areas they leave are converted again.
    // A window of the front application (not the Finder) as large as the capture display, while
    // the meeting's window lies over the capture rectangle, pushes the meeting's window back to
    // the normal level behind it; when that window has gone it comes back to the shielding level.
    void ReadDisplayWithoutMeetingWindows(const desktop::Rect& dirty, desktop::RgbaImage& grab,
                                          std::vector<desktop::Rect>& grabDirty);
    // The program's hook that moves the meeting's window: false to the normal level, ordered back;
    // true to the shielding level, ordered front. Called on the grab thread; null removes it.
    static void SetRestackMeetingWindow(std::function<void(bool shield)> restack);
    bool ownWindowPushedBack();
    bool compact() const { return m_compact.load(); }
    // Whether the capture display is the main one.
    bool OnMainDisplay();
    // One dirty area of a grab without the window list: each shared window read from the display,
    // masked where the accessibility tree finds another window in front.
    void CompositeThroughAccessibility(const desktop::Rect& dirty, desktop::RgbaImage& grab);
    // Masks the parts of `rect` where point probes find a window that is not shared in front of
    // the item, and reads again the parts of shared windows they find; masks go last, so an area
    // read again never shows a window in front that is not shared.
    void ProbeOcclusion(DesktopWindowInfo& item, const desktop::Rect& rect, bool topLevel, desktop::RgbaImage& grab);
    // Paints the mask pattern over `rect` (global) of the grab.
    void MaskArea(const desktop::Rect& rect, desktop::RgbaImage& grab);
    void MaskMenus(const desktop::Rect& rect, desktop::RgbaImage& grab);
    // The meeting application's first window on screen, within the capture rectangle (nothing
    // while it is minimised: it is not on screen then).
    void MaskAppFirstWindow(desktop::RgbaImage& grab);
    // The meeting application's first window on screen (none while it is minimised).
    std::optional<desktop::Rect> MeetingFirstWindow();
    // The program's toast window, masked where it lies over `rect` of what is shared. The window
    // gives its frame (global, top-down) as it is shown or moved, and none as it goes; any thread.
    static void SetToastFrame(std::optional<desktop::Rect> frame);
    void MaskToastWindow(const desktop::Rect& rect, desktop::RgbaImage& grab);

    // The dialog.
    void BuildShareLists(ShareLists& lists, bool simplifiedSharing);
    int32_t SetChosenWindows(std::vector<DesktopWindowInfo>& windows, const std::vector<int32_t>& selection);
    void SetChosenApps(std::vector<ApplicationInfo>& applications, const std::vector<int32_t>& selection);
    void ClearChosenWindows();
    int32_t allowedWindowCount();
    void ClearChosenApps();
    bool HasChosenApps();

    // Copies, for the grab's callers and tests.
    std::vector<DesktopWindowInfo> windows();
    std::vector<DesktopWindowInfo> trackedWindows();
    std::vector<ShareMenuRect> menus();

private:
    // Whether the application is shared in modes 2 and 3 (and notes a chosen one seen).
    bool DecideApplication(const desktop::RunningApplication& app, const desktop::AxRef& element, bool* chosenSeen);
    bool DecideWindow(const desktop::RunningApplication& app, const desktop::AxRef& window);
    void CollectOpenMenus(const desktop::AxRef& application);
    void Probe(DesktopWindowInfo& item, desktop::Rect rect, bool topLevel, std::vector<desktop::Rect>& reads,
               std::vector<desktop::Rect>& masks);
    void ReadSharedMenus(const desktop::Rect& dirty, desktop::RgbaImage& grab);
    // The window an element belongs to (itself when it is one).
    desktop::AxRef WindowOfElement(const desktop::AxRef& element);
    void DrawWindowListImage(const desktop::Rect& rect, const std::vector<desktop::WindowNumber>& numbers,
                             desktop::RgbaImage& grab);
    void Fill(const desktop::Rect& rect, desktop::RgbaImage& grab);
    static void RestackMeetingWindow(bool shield);

    std::shared_ptr<desktop::IDesktop> m_desktop;
    const void* m_owner;

    std::recursive_mutex m_listLock;
    int32_t m_mode = kFullScreen;
    desktop::DisplayId m_display = 0;
    desktop::Rect m_captureRect;
    // Read without the list lock (the capture's start asks it); the grab thread sets it.
    std::atomic<bool> m_compact{false};
    bool m_ownWindowPushedBack = false;
    bool m_ownWindowWasPushedBack = false;
    std::vector<DesktopWindowInfo> m_windows;
    std::vector<desktop::WindowInfo> m_windowListInfo;  // front to back
    std::vector<DesktopWindowInfo> m_trackedWindows;
    std::vector<ShareMenuRect> m_menus;
    bool m_useWindowList = false;
    bool m_sharedAppsGone = false;

    std::mutex m_allowedWindowsLock;
    std::vector<DesktopWindowInfo> m_allowedWindows;

    std::mutex m_sharedAppsLock;
    std::vector<ApplicationInfo> m_sharedApps;
    std::vector<AppListInfo> m_allowList;
    std::vector<AppListInfo> m_denyList;
};
