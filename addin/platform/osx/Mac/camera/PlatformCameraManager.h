#pragma once
// The process's capture devices: the cameras the platform's camera layer lists (in its order; a
// camera's index, in decimal, is its identifier) and the one screen camera, each made with its
// CoreCamera on first use. A rescan keeps the device of every camera still listed; the devices it
// displaces are handed to the caller, which destroys them once no player uses their core.

#include <memory>
#include <string>
#include <vector>

#include "avcapture/CaptureDevices.h"
#include "core/TMutex.h"

class CoreCamera;
class PlatformCamera;
class PlatformScreenCamera;

class PlatformCameraManager {
public:
    static constexpr int32_t kLetterIndex = 999999;

    explicit PlatformCameraManager(std::shared_ptr<avcapture::ICaptureDevices> devices);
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

    bool indexOutOfRange() const { return m_indexOutOfRange; }
    size_t DeviceCount();
    // The cameras made so far (not the screen camera), in device order.
    std::vector<PlatformCamera*> Cameras();
    PlatformScreenCamera* screenCamera() const { return m_screen.get(); }

private:
    struct Wrapper {
        avcapture::TCaptureDeviceInfo info;
        std::unique_ptr<PlatformCamera> camera;
    };
    // The devices that capture video, or none.
    std::vector<Wrapper> EnumerateDevices();
    void LazyInitializeAll();
    void LazyInitializeLocked(const char* id);

    TMutex m_lock;
    std::shared_ptr<avcapture::ICaptureDevices> m_devices;
    bool m_indexOutOfRange = false;
    bool m_listed = false;
    std::vector<Wrapper> m_all;
    int32_t m_cameraCount = 0;
    std::unique_ptr<PlatformScreenCamera> m_screen;
    // A screen camera displaced by a rescan, handed over with the next one's result.
    std::vector<std::unique_ptr<PlatformCamera>> m_displaced;
};
