#pragma once
// A player's cameras: the instances it made, each over the core of one capture device and either
// named or following the default camera, and the player's idle work that walks them. Devices are
// found by identifier (a camera's index in decimal, or "Screen" and "Stage" for the screen).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/CameraInstance.h"

class CameraInstanceManager {
public:
    // What reaches the process's capture devices.
    struct Devices {
        // Element i: the display name of the device whose identifier is i; none where there is no
        // such device.
        std::function<std::vector<std::optional<std::string>>()> names;
        // The core of the device of an identifier, made on first use; none without such a device.
        std::function<CoreCamera*(const std::string& id)> find;
        // The default camera's identifier.
        std::function<std::string()> defaultName;
        // Lists the devices again.
        std::function<void()> rescan;
    };
    explicit CameraInstanceManager(Devices devices);
    ~CameraInstanceManager();
    CameraInstanceManager(const CameraInstanceManager&) = delete;
    CameraInstanceManager& operator=(const CameraInstanceManager&) = delete;

    std::vector<std::optional<std::string>> Names() const;
    // The names script asks for: the devices are listed again first, so a camera plugged in since
    // shows. Called where no core pointer is held; the rescan keeps every core an instance holds.
    std::vector<std::optional<std::string>> GetNames();
    // The identifier of the default camera, "0" when nothing answers.
    std::string DefaultCameraName() const;
    // The instance for a device identifier, or without one for the default camera (the one an
    // instance already follows, else DefaultCameraName); an instance of the same core that is
    // named, or follows the default, the same way is reused when the asking content's security
    // context (none: not known) may access the one the instance was made for; else a new one is
    // made for it. None without such a device.
    CameraInstance* GetCamera(const char* name, const SecurityContext* caller = nullptr);
    // The instance of a serial number, none once it is gone.
    CameraInstance* FindInstance(uint32_t serial) const;
    // The user chose another default camera: every instance that follows the default moves to
    // the device DefaultCameraName now gives (nothing when it has no core).
    void RebindDefaultInstances();
    // What wakes the owning player when a device has a frame for one of its instances (called on
    // the device's capture thread); given to every instance made from now on.
    void SetWake(std::function<void()> wake) { m_wake = std::move(wake); }
    // Lists the devices again (script's `_scanHardware`).
    void ReleaseRemovedDevice();
    // The user's decision for cameras, or for sharing the screen, changed: each instance of that
    // kind (cameras: no device or a camera device; the screen device) is told at the start of the
    // next ProcessAll, outside the access check that may have taken the decision.
    void UpdateCameraPrivacy() { m_cameraPrivacyChanged = true; }
    void UpdateScreenPrivacy() { m_screenPrivacyChanged = true; }
    // Whether the first screen instance's device captures or is paused; false without one.
    bool IsScreenSharingActive() const;
    // Every instance's Process; true when any delivered a frame.
    bool ProcessAll();
    // Deletes every instance (the player goes).
    void Clear();

private:
    Devices m_devices;
    std::function<void()> m_wake;
    uint32_t m_nextSerial = 1;
    bool m_cameraPrivacyChanged = false;
    bool m_screenPrivacyChanged = false;
    // Newest first.
    std::vector<std::unique_ptr<CameraInstance>> m_instances;
};
