#pragma once
// The platform's camera objects that the capture subsystem drives for each device, and the
// answers they give it that are fixed on this platform or stored in the device's record. The
// classes themselves are the capture subsystem's: here stands the least of them (a camera over
// its device's record, the screen camera with the size its capture stores, and the manager's
// refresh of a camera object).

#include <cstdint>

class CameraInstanceManager;
class CoreCamera;
class PlayerZvmCore;
class String;

class PlatformCamera {
public:
    explicit PlatformCamera(CoreCamera* camera) : m_camera(camera) {}
    virtual ~PlatformCamera() = default;
    PlatformCamera(const PlatformCamera&) = delete;
    PlatformCamera& operator=(const PlatformCamera&) = delete;

    // Where the camera faces, as the player's interned name: always "unknown", since this
    // platform never tells front from back. The player's script engine stands for the player (it
    // holds the player's interned names).
    String* GetPosition(PlayerZvmCore* player) const;
    // The capture subsystem's fixed query: 1 for every camera of this platform.
    int32_t FixedQuery() const { return 1; }
    // The size of the device's current capture mode, each sign-extended; -1 by -1 before a mode
    // has been chosen.
    virtual void GetCaptureSize(int64_t* width, int64_t* height) const;

    CoreCamera* coreCamera() const { return m_camera; }

private:
    CoreCamera* m_camera;
};

// The screen as a camera: its size is that of the captured area, which the screen capture stores
// (-1 by -1 until it has).
class PlatformScreenCamera : public PlatformCamera {
public:
    explicit PlatformScreenCamera(CoreCamera* camera) : PlatformCamera(camera) {}
    void GetCaptureSize(int64_t* width, int64_t* height) const override;
    void SetCapturedSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }

private:
    int32_t m_width = -1;
    int32_t m_height = -1;
};

class PlatformCameraManager {
public:
    // A camera object that a camera instance still uses is kept as it is.
    void KeepCameraInUse(PlatformCamera* camera);
    // The device refresh's step for one camera object: kept while an instance uses it, else
    // deleted. Whether the object is still there afterwards.
    bool RefreshCamera(PlatformCamera* camera, bool usedByInstance);
    // The same step, the object being in use while one of the player's devices has its record.
    bool RefreshCamera(PlatformCamera* camera, const CameraInstanceManager& instances);
};
