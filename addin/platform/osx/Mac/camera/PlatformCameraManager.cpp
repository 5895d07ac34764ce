#include "platform/osx/Mac/camera/PlatformCameraManager.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/camera/CoreCamera.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"

namespace {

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

PlatformCameraManager::PlatformCameraManager(std::shared_ptr<avcapture::ICaptureDevices> devices)
    : m_devices(std::move(devices)) {}

PlatformCameraManager::~PlatformCameraManager() = default;

std::vector<PlatformCameraManager::Wrapper> PlatformCameraManager::EnumerateDevices() {
    std::vector<Wrapper> found;
    for (avcapture::TCaptureDeviceInfo& info : m_devices->devices()) {
        if (info.video) found.push_back(Wrapper{std::move(info), nullptr});
    }
    // The screen camera is made again by the next lookup; one still in use is handed over.
    if (m_screen != nullptr) m_displaced.push_back(std::move(m_screen));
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
        m_screen = std::make_unique<PlatformScreenCamera>();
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
    return displaced;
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
