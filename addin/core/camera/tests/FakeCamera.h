#pragma once
// A device the tests drive: fixed native modes, a frame size they choose, and frames filled with
// one byte value (the frame number) so that a reader can tell a torn frame.

#include <atomic>
#include <cstring>
#include <vector>

#include "core/camera/CoreCamera.h"
#include "core/camera/testing/CameraTesting.h"

class FakeCamera : public PlatformCamera {
public:
    explicit FakeCamera(CaptureModeList modes) : m_nativeModes(std::move(modes)) {}
    std::string GetName() override { return "Fake"; }
    void StartCapture() override { ++starts; }
    void StopCapture(bool) override { ++stops; }
    void AddCaptureMode(const CaptureMode& request) override {
        requests.push_back(request);
        coreCamera()->modes() = m_nativeModes;
    }
    void CopyFrame(CameraFrameBuffer* buffer, int32_t) override {
        const uint8_t value = static_cast<uint8_t>(++copies);
        const size_t bytes =
            static_cast<size_t>(coreCamera()->RowBytes()) * static_cast<size_t>(coreCamera()->height());
        std::memset(buffer->data.get(), value, bytes);
    }
    void GetFrameSize(int32_t* width, int32_t* height, bool refresh) override {
        if (frameWidth > 0 || frameHeight < 0) {
            *width = frameWidth;
            *height = frameHeight;
        } else {
            PlatformCamera::GetFrameSize(width, height, refresh);
        }
    }

    std::vector<CaptureMode> requests;
    int starts = 0;
    int stops = 0;
    std::atomic<uint32_t> copies{0};
    // A size other than the core's (0: the core's).
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;

private:
    CaptureModeList m_nativeModes;
};

// A device with its core attached, as the camera manager makes them.
inline FakeCamera* MakeFakeCamera(CaptureModeList modes) {
    auto* device = new FakeCamera(std::move(modes));
    auto* core = new CoreCamera("0");
    device->SetCoreCamera(core);
    core->AttachDevice(device);
    return device;
}
