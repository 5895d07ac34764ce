#pragma once
// The process's capture devices: the cameras the platform's camera layer lists (in its order; a
// camera's index, in decimal, is its identifier) and the one screen camera, each made with its
// CoreCamera on first use. A rescan keeps the device of every camera still listed; the devices it
// displaces are handed to the caller, which gives them back to ReleaseDisplaced: they are
// destroyed once nothing holds their core.

#include <memory>
#include <string>
#include <vector>

#include "avcapture/CaptureDevices.h"
#include "core/TMutex.h"
#include "desktop/Desktop.h"
#include "platform/osx/Mac/camera/ScreenShareWindows.h"

class CoreCamera;
class PlatformCamera;
class PlatformScreenCamera;
class ZV_ScreenShareDialogController;

class PlatformCameraManager {
public:
    static constexpr int32_t kLetterIndex = 999999;

    // Results of the screen-share dialog, as the privacy settings' screen decision takes them.
    static constexpr int32_t kShareRefused = 2;
    static constexpr int32_t kShareChosen = 3;
    static constexpr size_t kMaxDisplays = 20;

    // The screen camera shares the desktop given, else the session's.
    explicit PlatformCameraManager(std::shared_ptr<avcapture::ICaptureDevices> devices,
                                   std::shared_ptr<desktop::IDesktop> desktop = nullptr);
    ~PlatformCameraManager();
    PlatformCameraManager(const PlatformCameraManager&) = delete;
    PlatformCameraManager& operator=(const PlatformCameraManager&) = delete;

    // Makes sure the device list, the screen camera and the camera of `id` exist.
    void LazyInitialize(const char* id);
    // The core of the camera with identifier `name`, or of the screen camera for "Screen" and
    // "Stage" (which switches it to stage capture); none otherwise.
    CoreCamera* FindCamera(const char* name);
    // Lists the devices again; returns the devices displaced from the list.
    std::vector<std::unique_ptr<PlatformCamera>> RescanHardware();
    // The devices a rescan displaced, with those kept earlier: a device whose core something still
    // holds (a camera instance of any player, an encoder made for one) is kept untouched, the rest
    // are destroyed with their cores.
    void ReleaseDisplaced(std::vector<std::unique_ptr<PlatformCamera>> displaced);
    // A displaced device stays as it is while its core is in use.
    void KeepCameraInUse(PlatformCamera* camera);
    size_t keptDeviceCount();

    bool indexOutOfRange() const { return m_indexOutOfRange; }
    size_t DeviceCount();
    // The cameras made so far (not the screen camera), in device order.
    std::vector<PlatformCamera*> Cameras();
    PlatformScreenCamera* screenCamera() const { return m_screen.get(); }

    // The screen-share dialog (main thread). The type is the stored dialog type ("fullScreen",
    // "applications" or "windows", any case).
    void ShowScreenShareDialog(const std::string& type);
    // Cancels an open dialog.
    void CloseScreenShareDialog();
    // The dialog's choice onto the screen camera: flags per windowList and applicationList entry,
    // the monitor for window and application sharing. False without a screen camera.
    bool ApplyScreenShareSelection(int32_t type, const std::vector<int32_t>& windowFlags,
                                   const std::vector<int32_t>& appFlags, int32_t monitor);
    // The result waiting for the privacy settings (kShareChosen or kShareRefused) and the shared
    // type's name; false while none waits.
    bool TakeScreenShareResult(int32_t* result, std::string* typeName);
    // The dialog's end: its result waits to be taken; the controller goes at the next dialog.
    void FinishScreenShareDialog(int32_t result);
    ZV_ScreenShareDialogController* dialogController() const { return m_dialogController.get(); }
    // The display entries at the head of the window list; their count (1 when the displays
    // cannot be read).
    int32_t BuildDisplayEntries();
    std::string ScreenShareHelpURL() const;
    // Where the help page lives: the settings service's base address (the administrator's host,
    // else the maker's; empty: the maker's) and the player's language code.
    void SetHelpSettings(std::string settingsBaseUrl, std::string languageCode);

    // The display sources of sharing: a record a display the desktop reports (at most
    // kMaxDisplays), in its order, the main display first.
    struct DisplaySource {
        std::string name;
        desktop::DisplayId displayId = 0;
        bool selected = false;
        bool usable = true;
    };
    // Puts a record for each active display at the head of the display sources (callers clear
    // them first) and answers the first, none when no display is reported; `count` becomes the
    // number of displays, 1 when there is none.
    const DisplaySource* EnumerateDisplaySources(int32_t* count);
    void ClearDisplaySources() { m_displaySources.clear(); }
    const std::vector<DisplaySource>& displaySources() const { return m_displaySources; }
    // The display source of that id becomes the screen camera's capture target; false (nothing
    // changed) for an unknown id or without a screen camera.
    bool SelectDisplaySource(desktop::DisplayId id);
    void ClearWindowSources() { m_lists.windowList.clear(); }
    // Empty the screen camera's application allow list or refuse list.
    void ClearAllowList();
    void ClearApplicationRefuseList();
    // A display's name in the lists: "Full Screen" when it is the only one, "Main Display" for the
    // first, else "Display#" and its place (1-based).
    static std::string DisplaySourceName(size_t index, size_t count);

    const std::vector<DesktopWindowInfo>& windowList() const { return m_lists.windowList; }
    const std::vector<ApplicationInfo>& applicationList() const { return m_lists.applicationList; }
    int32_t disabledCaptureTypes() const { return m_disabledCaptureTypes; }
    void AddDisabledCaptureTypes(int32_t bits) { m_disabledCaptureTypes |= bits; }
    bool changeParticipantView() const { return m_changeParticipantView; }
    void SetChangeParticipantView(bool on) { m_changeParticipantView = on; }
    bool allowParticipantViewSelection() const { return m_allowParticipantViewSelection; }
    void SetAllowParticipantViewSelection(bool on) { m_allowParticipantViewSelection = on; }
    bool suppressDialog() const { return m_suppressDialog; }
    void SetSuppressDialog(bool on) { m_suppressDialog = on; }
    bool dialogResultPending() const { return m_dialogResultPending; }

private:
    struct Wrapper {
        avcapture::TCaptureDeviceInfo info;
        std::unique_ptr<PlatformCamera> camera;
    };
    // The devices that capture video, or none.
    std::vector<Wrapper> EnumerateDevices();
    // The desktop's active displays, at most kMaxDisplays.
    std::vector<desktop::DisplayInfo> ActiveDisplays();
    void LazyInitializeAll();
    void LazyInitializeLocked(const char* id);
    // The window list (displays at its head) and the display sources from the desktop now, and
    // the application list when asked.
    void RebuildShareLists(bool withApplications);

    TMutex m_lock;
    std::shared_ptr<avcapture::ICaptureDevices> m_devices;
    bool m_indexOutOfRange = false;
    bool m_listed = false;
    std::vector<Wrapper> m_all;
    int32_t m_cameraCount = 0;
    std::unique_ptr<PlatformScreenCamera> m_screen;
    // A screen camera displaced by a rescan, handed over with the next one's result.
    std::vector<std::unique_ptr<PlatformCamera>> m_displaced;
    // Displaced devices whose cores were still held at the last release.
    std::vector<std::unique_ptr<PlatformCamera>> m_keptInUse;

    // The screen-share dialog's state (main thread).
    std::shared_ptr<desktop::IDesktop> m_desktop;
    ShareLists m_lists;
    std::vector<DisplaySource> m_displaySources;
    int32_t m_displayCount = 0;
    int32_t m_disabledCaptureTypes = 0;
    int32_t m_dialogResult = kShareRefused;
    bool m_dialogResultPending = false;
    std::unique_ptr<ZV_ScreenShareDialogController> m_dialogController;
    // A finished controller, destroyed once its action has returned.
    std::unique_ptr<ZV_ScreenShareDialogController> m_finishedDialog;
    bool m_changeParticipantView = false;
    bool m_allowParticipantViewSelection = false;
    bool m_suppressDialog = false;
    std::string m_settingsBaseUrl;
    std::string m_languageCode = "en";
};
