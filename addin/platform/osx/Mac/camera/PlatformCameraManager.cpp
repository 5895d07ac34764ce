#include "platform/osx/Mac/camera/PlatformCameraManager.h"

#include <algorithm>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/camera/CoreCamera.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ZV_ScreenShareDialogController.h"

namespace {

// The application lists of ScreenShareWindows::SetAppList.
constexpr int32_t kAllowList = 0;
constexpr int32_t kRefuseList = 1;

// The decimal value of an identifier (optional '-', up to the first non-digit); a leading letter
// gives the out-of-range index.
int32_t IndexOf(const char* id) {
    if (id == nullptr) return 0;
    if (std::isalpha(static_cast<unsigned char>(id[0]))) return PlatformCameraManager::kLetterIndex;
    const char* p = id;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && value < PlatformCameraManager::kLetterIndex; ++p) {
        value = value * 10 + (*p - '0');
    }
    return static_cast<int32_t>(negative ? -value : value);
}

template <class Device>
void Attach(Device* device, const std::string& id) {
    auto* core = new CoreCamera(id);
    device->SetCoreCamera(core);
    core->AttachDevice(device);
}

}  // namespace

PlatformCameraManager::PlatformCameraManager(std::shared_ptr<avcapture::ICaptureDevices> devices,
                                             std::shared_ptr<desktop::IDesktop> desktop)
    : m_devices(std::move(devices)), m_desktop(std::move(desktop)) {}

PlatformCameraManager::~PlatformCameraManager() {
    // The dialog's pointers into the lists go first.
    m_dialogController.reset();
    m_finishedDialog.reset();
}

std::vector<PlatformCameraManager::Wrapper> PlatformCameraManager::EnumerateDevices() {
    std::vector<Wrapper> found;
    for (avcapture::TCaptureDeviceInfo& info : m_devices->devices()) {
        if (info.video) found.push_back(Wrapper{std::move(info), nullptr});
    }
    // The screen camera is made again by the next lookup; one still in use is handed over. The
    // sharing lists go with it (an open dialog shows its own copies of them).
    if (m_screen != nullptr) m_displaced.push_back(std::move(m_screen));
    ClearDisplaySources();
    m_lists = {};
    return found;
}

void PlatformCameraManager::LazyInitializeAll() {
    if (m_listed) return;
    m_all = EnumerateDevices();
    m_listed = true;
    if (m_all.empty()) PlayerTrace("there are no camera devices attached\n");
    for (size_t i = 0; i < m_all.size(); ++i) LazyInitializeLocked(std::to_string(i).c_str());
}

void PlatformCameraManager::LazyInitialize(const char* id) {
    TMutexLocker hold(&m_lock);
    LazyInitializeLocked(id);
}

void PlatformCameraManager::LazyInitializeLocked(const char* id) {
    const int32_t index = IndexOf(id);
    LazyInitializeAll();
    const auto count = static_cast<int32_t>(m_all.size());
    if (m_screen == nullptr) {
        m_screen = std::make_unique<PlatformScreenCamera>(m_desktop);
        m_screen->SetHelpSettings(m_settingsBaseUrl, m_languageCode);
        Attach(m_screen.get(), std::to_string(count));
    }
    if (count == 0) {
        PlayerTrace(
            "can't do PlatformCameraManager::LazyInitialize on camera %s as no cameras are currently attached\n",
            id != nullptr ? id : "");
        return;
    }
    if (index < 0 || index >= count) {
        m_indexOutOfRange = true;
        PlayerTrace("PlatformCameraManager::LazyInitialize trying to initialize device with id %d when we only have %d "
                    "devices\n",
                    index, count);
        return;
    }
    Wrapper& wrapper = m_all[static_cast<size_t>(index)];
    if (wrapper.camera != nullptr) {
        const std::string& found = wrapper.camera->coreCamera()->name();
        if (id != nullptr && strncasecmp(id, found.c_str(), 2) != 0) {
            PlayerTrace("we were looking for camera %s %d but the camera we found has ID %s\n", id, index,
                        found.c_str());
        }
        return;
    }
    auto camera = std::make_unique<MacCamera>(m_devices, wrapper.info);
    Attach(camera.get(), std::to_string(index));
    wrapper.camera = std::move(camera);
    ++m_cameraCount;
}

CoreCamera* PlatformCameraManager::FindCamera(const char* name) {
    TMutexLocker hold(&m_lock);
    if (name == nullptr) return nullptr;
    LazyInitializeLocked(name);
    for (const Wrapper& wrapper : m_all) {
        if (wrapper.camera != nullptr && wrapper.camera->coreCamera()->name() == name)
            return wrapper.camera->coreCamera();
    }
    if (m_screen == nullptr) return nullptr;
    if (strcasecmp(name, "Screen") == 0) return m_screen->coreCamera();
    if (strcasecmp(name, "Stage") == 0) {
        m_screen->SetKind(PlatformCamera::kKindStage);
        RebuildShareLists(false);
        return m_screen->coreCamera();
    }
    return nullptr;
}

size_t PlatformCameraManager::DeviceCount() {
    TMutexLocker hold(&m_lock);
    LazyInitializeAll();
    return m_all.size();
}

std::vector<std::unique_ptr<PlatformCamera>> PlatformCameraManager::RescanHardware() {
    TMutexLocker hold(&m_lock);
    m_indexOutOfRange = false;
    m_cameraCount = 0;
    LazyInitializeLocked("999999");
    std::vector<Wrapper> fresh = EnumerateDevices();
    std::vector<std::unique_ptr<PlatformCamera>> displaced = std::move(m_displaced);
    m_displaced.clear();
    for (Wrapper& old : m_all) {
        if (old.camera == nullptr) continue;
        bool kept = false;
        for (Wrapper& now : fresh) {
            if (now.camera == nullptr && now.info.uniqueId == old.info.uniqueId) {
                now.camera = std::move(old.camera);
                ++m_cameraCount;
                kept = true;
                break;
            }
        }
        if (!kept) displaced.push_back(std::move(old.camera));
    }
    m_all = std::move(fresh);
    m_listed = true;
    // A camera plugged in since is made now, as the first listing makes every device, unless a
    // kept camera still answers to its identifier.
    for (size_t i = 0; i < m_all.size(); ++i) {
        if (m_all[i].camera != nullptr) continue;
        const std::string id = std::to_string(i);
        const bool taken = std::any_of(m_all.begin(), m_all.end(), [&](const Wrapper& w) {
            return w.camera != nullptr && w.camera->coreCamera()->name() == id;
        });
        if (!taken) LazyInitializeLocked(id.c_str());
    }
    return displaced;
}

void PlatformCameraManager::ReleaseDisplaced(std::vector<std::unique_ptr<PlatformCamera>> displaced) {
    std::vector<std::unique_ptr<PlatformCamera>> unused;
    {
        TMutexLocker hold(&m_lock);
        for (auto& device : m_keptInUse) displaced.push_back(std::move(device));
        m_keptInUse.clear();
        for (auto& device : displaced) {
            if (device == nullptr) continue;
            if (device->coreCamera() != nullptr && device->coreCamera()->holders() > 0) {
                KeepCameraInUse(device.get());
                m_keptInUse.push_back(std::move(device));
            } else {
                unused.push_back(std::move(device));
            }
        }
    }
    // Destroyed outside the lock: a device's end stops its capture thread.
    unused.clear();
}

void PlatformCameraManager::KeepCameraInUse(PlatformCamera* /*camera*/) {}

size_t PlatformCameraManager::keptDeviceCount() {
    TMutexLocker hold(&m_lock);
    return m_keptInUse.size();
}

std::vector<PlatformCamera*> PlatformCameraManager::Cameras() {
    TMutexLocker hold(&m_lock);
    LazyInitializeAll();
    std::vector<PlatformCamera*> cameras;
    for (const Wrapper& wrapper : m_all) {
        if (wrapper.camera != nullptr) cameras.push_back(wrapper.camera.get());
    }
    return cameras;
}

// The screen-share dialog.

std::vector<desktop::DisplayInfo> PlatformCameraManager::ActiveDisplays() {
    desktop::IDesktop* d = m_screen != nullptr ? &m_screen->desktop() : m_desktop.get();
    std::vector<desktop::DisplayInfo> displays =
        d != nullptr ? d->activeDisplays() : std::vector<desktop::DisplayInfo>{};
    if (displays.size() > kMaxDisplays) displays.resize(kMaxDisplays);
    return displays;
}

void PlatformCameraManager::RebuildShareLists(bool withApplications) {
    PlatformScreenCamera* device = m_screen.get();
    ShareLists built;
    if (device != nullptr)
        device->shareWindows().BuildShareLists(built, device->sharingOption(PlatformScreenCamera::kSimplifiedSharing));
    m_lists.windowList = std::move(built.windowList);
    if (withApplications) m_lists.applicationList = std::move(built.applicationList);
    m_displayCount = BuildDisplayEntries();
    // The display sources are the displays as the lists were built.
    ClearDisplaySources();
    int32_t displays = 0;
    (void)EnumerateDisplaySources(&displays);
}

std::string PlatformCameraManager::DisplaySourceName(size_t index, size_t count) {
    if (count == 1) return "Full Screen";
    return index == 0 ? "Main Display" : "Display#" + std::to_string(index + 1);
}

int32_t PlatformCameraManager::BuildDisplayEntries() {
    const std::vector<desktop::DisplayInfo> displays = ActiveDisplays();
    if (displays.empty()) return 1;
    std::vector<DesktopWindowInfo> entries;
    for (size_t i = 0; i < displays.size(); ++i) {
        DesktopWindowInfo entry;
        entry.isDisplay = true;
        entry.displayId = displays[i].id;
        entry.rect = displays[i].bounds;
        entry.owner = m_screen.get();
        entry.name = DisplaySourceName(i, displays.size());
        entries.push_back(std::move(entry));
    }
    m_lists.windowList.insert(m_lists.windowList.begin(), entries.begin(), entries.end());
    return static_cast<int32_t>(entries.size());
}

const PlatformCameraManager::DisplaySource* PlatformCameraManager::EnumerateDisplaySources(int32_t* count) {
    *count = 1;
    const std::vector<desktop::DisplayInfo> displays = ActiveDisplays();
    if (displays.empty()) return nullptr;
    *count = static_cast<int32_t>(displays.size());
    std::vector<DisplaySource> sources;
    for (size_t i = 0; i < displays.size(); ++i)
        sources.push_back(DisplaySource{DisplaySourceName(i, displays.size()), displays[i].id, false, true});
    m_displaySources.insert(m_displaySources.begin(), sources.begin(), sources.end());
    return &m_displaySources.front();
}

bool PlatformCameraManager::SelectDisplaySource(desktop::DisplayId id) {
    auto source = std::find_if(m_displaySources.begin(), m_displaySources.end(),
                               [id](const DisplaySource& s) { return s.displayId == id; });
    if (source == m_displaySources.end() || m_screen == nullptr) return false;
    m_screen->SetCaptureTarget(source->displayId, source->name);
    return true;
}

void PlatformCameraManager::ClearAllowList() {
    if (m_screen != nullptr) m_screen->shareWindows().SetAppList(kAllowList, {});
}

void PlatformCameraManager::ClearApplicationRefuseList() {
    if (m_screen != nullptr) m_screen->shareWindows().SetAppList(kRefuseList, {});
}

void PlatformCameraManager::SetHelpSettings(std::string settingsBaseUrl, std::string languageCode) {
    m_settingsBaseUrl = std::move(settingsBaseUrl);
    m_languageCode = std::move(languageCode);
    if (m_screen != nullptr) m_screen->SetHelpSettings(m_settingsBaseUrl, m_languageCode);
}

std::string PlatformCameraManager::ScreenShareHelpURL() const {
    return PlatformScreenCamera::HelpURL(m_settingsBaseUrl, m_languageCode);
}

void PlatformCameraManager::ShowScreenShareDialog(const std::string& type) {
    PlatformScreenCamera* device = m_screen.get();
    if (m_suppressDialog && device != nullptr && device->HasChosenItems()) {
        // The previous selection stands; the privacy settings take the previous result again.
        m_dialogResultPending = true;
        m_suppressDialog = false;
        return;
    }
    if (m_dialogController != nullptr) {
        m_dialogResultPending = true;
        std::unique_ptr<ZV_ScreenShareDialogController> old = std::move(m_dialogController);
        old->cleanUp();
    }
    m_finishedDialog.reset();
    m_dialogResultPending = false;
    if (device != nullptr) {
        device->shareWindows().ClearChosenWindows();
        device->shareWindows().ClearChosenApps();
    }
    RebuildShareLists(true);
    int32_t startType = ZV_ScreenShareDialogController::kDesktopType;
    if (strcasecmp(type.c_str(), "windows") == 0) startType = ZV_ScreenShareDialogController::kWindowsType;
    if (strcasecmp(type.c_str(), "applications") == 0) startType = ZV_ScreenShareDialogController::kApplicationsType;
    m_dialogController = std::make_unique<ZV_ScreenShareDialogController>();
    m_dialogController->doDialog(this, &m_lists.windowList, &m_lists.applicationList, m_displayCount,
                                 static_cast<int32_t>(m_lists.applicationList.size()),
                                 static_cast<int32_t>(m_lists.windowList.size()), startType, ScreenShareHelpURL());
    m_suppressDialog = false;
    if (!ZV_ScreenShareDialogController::s_dialogHost) {
        PlayerTrace("dialog \"Screen Sharing\" not shown: no host for it, declined\n");
        m_dialogController->cancel();
        return;
    }
    ZV_ScreenShareDialogController::s_dialogHost(*m_dialogController);
}

void PlatformCameraManager::CloseScreenShareDialog() {
    if (m_dialogController != nullptr) m_dialogController->cancel();
}

void PlatformCameraManager::FinishScreenShareDialog(int32_t result) {
    m_dialogResult = result;
    m_dialogResultPending = true;
    m_finishedDialog = std::move(m_dialogController);
}

bool PlatformCameraManager::ApplyScreenShareSelection(int32_t type, const std::vector<int32_t>& windowFlags,
                                                      const std::vector<int32_t>& appFlags, int32_t monitor) {
    PlatformScreenCamera* device = m_screen.get();
    if (device == nullptr) return false;
    int32_t mode = type;
    if (type == kFullScreen && device->sharingOption(PlatformScreenCamera::kSecureDesktopSharing))
        mode = kSecureFullScreen;
    ScreenShareWindows& share = device->shareWindows();
    share.ClearChosenWindows();
    share.ClearChosenApps();
    // The flags index the lists the dialog showed, which a rescan may have cleared here since.
    ShareLists& lists = m_dialogController != nullptr ? m_dialogController->shownLists() : m_lists;
    share.SetChosenWindows(lists.windowList, windowFlags);
    device->SetShareMode(mode);
    const std::vector<DesktopWindowInfo>& list = lists.windowList;
    if (mode == kFullScreen || mode == kSecureFullScreen) {
        for (size_t i = 0; i < list.size() && i < windowFlags.size(); ++i) {
            if (windowFlags[i] >= 1) {
                device->SetCaptureTarget(list[i].displayId, list[i].name);
                break;
            }
        }
    } else {
        share.SetChosenApps(lists.applicationList, appFlags);
        const size_t entry = monitor == 0 ? 0 : 1;
        if (entry < list.size() && list[entry].isDisplay)
            device->SetCaptureTarget(list[entry].displayId, list[entry].name);
        // One chosen window is captured alone and followed: it is the target itself.
        if (mode == kWindows) {
            size_t chosen = list.size(), count = 0;
            for (size_t i = 0; i < list.size() && i < windowFlags.size(); ++i)
                if (windowFlags[i] >= 1 && !list[i].isDisplay) chosen = i, ++count;
            if (count == 1) device->SetCaptureTarget(list[chosen]);
        }
    }
    return true;
}

bool PlatformCameraManager::TakeScreenShareResult(int32_t* result, std::string* typeName) {
    if (!m_dialogResultPending) return false;
    if (result != nullptr) *result = m_dialogResult;
    const int32_t mode = m_screen != nullptr ? m_screen->shareMode() : kFullScreen;
    if (typeName != nullptr)
        *typeName = mode == kWindows ? "windows" : mode == kApplications ? "applications" : "fullScreen";
    m_dialogResultPending = false;
    return true;
}
