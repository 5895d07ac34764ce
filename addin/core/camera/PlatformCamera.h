#pragma once
// A capture device as the camera core drives it: the camera of the machine or the screen. The
// device owns its CoreCamera; frames arrive on the device's own capture thread through the
// core's OnFrame, which calls back GetFrameSize and CopyFrame on that thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TMutex.h"

class CoreCamera;
struct CameraFrameBuffer;
struct CaptureMode;

// What the screen camera reports of the pointer.
struct CursorState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t cursorType = -1;
    uint8_t leftButtonDown = 0;
    uint8_t interactable = 1;
    bool operator==(const CursorState&) const = default;
};

struct CaretState {
    int32_t values[3] = {};
    uint8_t flags[2] = {};
    bool operator==(const CaretState&) const = default;
};

// A 32-bit picture to draw a frame into (blue, green, red, alpha in memory), top row first.
struct FrameTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

// One argument of a legacy script call, converted by the player's rules to text and to a number.
struct RemoteCommandArgument {
    std::string text;
    double number = 0;
};

class PlatformCamera {
public:
    enum Kind : int32_t { kKindCamera = 0, kKindScreen = 1, kKindStage = 2 };

    PlatformCamera() = default;
    // Destroys the core too.
    virtual ~PlatformCamera();
    PlatformCamera(const PlatformCamera&) = delete;
    PlatformCamera& operator=(const PlatformCamera&) = delete;

    // The device's display name, UTF-8 (empty when it has none).
    virtual std::string GetName() = 0;
    virtual const char* GetPosition() { return "unknown"; }
    virtual void PrepareCapture() {}
    virtual void ReleaseCaptureResources() {}
    virtual void StartCapture() = 0;
    // No OnFrame call comes after it returns.
    virtual void StopCapture(bool keepBuffers) = 0;
    // May add a native mode for the request to the core's modes.
    virtual void AddCaptureMode(const CaptureMode& request) = 0;
    // The mode the core keeps as its native mode, the device adjusted for (width x height).
    virtual CaptureMode CreateNativeMode(const CaptureMode& mode, int32_t width, int32_t height);
    // Fills the slot with the newest frame as 24-bit rows of the core's width x height.
    virtual void CopyFrame(CameraFrameBuffer* buffer, int32_t value) = 0;
    // Draws the slot's frame into a video's picture.
    virtual void DrawFrame(const CameraFrameBuffer* /*buffer*/, const FrameTarget& /*target*/) {}
    virtual void Idle() {}
    virtual bool IsScreenDevice() const { return false; }
    // The codec of the stream the frames go to, for devices whose row layout depends on it.
    virtual void SetStreamCodec(int32_t /*codec*/) {}
    // The size of the next frame; the base gives the core's. With refresh a device that follows a
    // moving target (a shared window) takes its place again first; without, it reports what it has.
    virtual void GetFrameSize(int32_t* width, int32_t* height, bool refresh);
    virtual int32_t GetBufferValue() { return 0; }
    virtual bool TakeStopRequest(bool /*flag*/) { return false; }
    virtual bool TakeHelpRequest() { return false; }
    virtual bool TakeAccessResetRequest() { return false; }
    // A remote-control command of the legacy camera object (screen devices act on it).
    virtual void HandleRemoteCommand(const std::vector<RemoteCommandArgument>& /*arguments*/) {}
    // The device's help page (after a help request).
    virtual std::string GetHelpURL() { return {}; }
    virtual void OnAttached() {}
    virtual void OnInstanceDetached() {}
    virtual void GetCursorState(CursorState* state) { *state = CursorState{}; }
    virtual bool GetCaretState(CaretState* state) {
        *state = CaretState{};
        return false;
    }
    // Whether what is captured is a whole display (not windows or applications).
    virtual bool IsCaptureTargetDisplay() { return false; }
    // Whether the window being captured is minimised (never for a display or a camera).
    virtual bool IsCaptureTargetMinimized() { return false; }
    virtual bool IsActive() { return true; }
    virtual bool IsPaused() { return false; }
    virtual void SetPaused(bool /*flag*/) {}
    virtual void SetPauseMenuEnabled(bool /*flag*/) {}
    // True: the device handles a new frame size itself and the frame is dropped.
    virtual bool HandlesResize(CameraFrameBuffer* /*buffer*/, int64_t /*oldSize*/, int32_t /*width*/,
                               int32_t /*height*/) {
        return false;
    }

    int32_t kind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    bool IsScreenKind() const { return m_kind == kKindScreen || m_kind == kKindStage; }
    CoreCamera* coreCamera() const { return m_core; }
    // The device takes the core (owned from then on).
    void SetCoreCamera(CoreCamera* core) { m_core = core; }
    uint64_t eventCounter() const { return m_events.load(); }
    void ClearEventCounter() { m_events = 0; }
    bool started() const { return m_started; }

protected:
    std::atomic<uint64_t> m_events{0};
    TMutex m_mutex;
    bool m_started = false;
    int32_t m_kind = kKindCamera;
    CoreCamera* m_core = nullptr;
};
