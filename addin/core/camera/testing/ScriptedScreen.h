#pragma once
// A screen the tests drive: the cursor, caret, capture and pause states they set, and frames of
// one size and one byte value that the core takes when the test hands them over (OnFrame).

#include <cstring>
#include <string>

#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CoreCamera.h"
#include "core/camera/PlatformCamera.h"

class ScriptedScreen final : public PlatformCamera {
public:
    ScriptedScreen(int32_t width, int32_t height) : m_width(width), m_height(height) { SetKind(kKindScreen); }
    std::string GetName() override { return "Screen"; }
    void StartCapture() override {}
    void StopCapture(bool) override {}
    void AddCaptureMode(const CaptureMode&) override {
        coreCamera()->modes() = {CaptureMode{m_width, m_height, 30, 1, 0}};
    }
    // A screen says its own size; the core takes it with the first frame.
    void GetFrameSize(int32_t* width, int32_t* height, bool /*refresh*/) override {
        *width = m_width;
        *height = m_height;
    }
    void CopyFrame(CameraFrameBuffer* buffer, int32_t) override {
        std::memset(buffer->data.get(), 0x40, size_t(coreCamera()->RowBytes()) * size_t(coreCamera()->height()));
    }
    void GetCursorState(CursorState* state) override { *state = cursor; }
    bool GetCaretState(CaretState* state) override {
        *state = caret;
        return hasCaret;
    }
    // The device stopped sharing (its stop entry, or the capture failed): taken once.
    bool TakeStopRequest(bool) override {
        const bool taken = stopRequested;
        stopRequested = false;
        return taken;
    }
    bool IsActive() override { return active; }
    bool IsPaused() override { return paused; }
    bool IsCaptureTargetDisplay() override { return true; }
    bool IsCaptureTargetMinimized() override { return minimized; }
    // What the next frames measure.
    void SetSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }

    CursorState cursor;
    CaretState caret;
    bool hasCaret = false;
    bool active = true;
    bool paused = false;
    bool minimized = false;
    bool stopRequested = false;

private:
    int32_t m_width;
    int32_t m_height;
};

// The screen with its core attached, as the camera manager makes devices.
inline void AttachScriptedCore(ScriptedScreen* screen) {
    auto* core = new CoreCamera("1");
    screen->SetCoreCamera(core);
    core->AttachDevice(screen);
}
