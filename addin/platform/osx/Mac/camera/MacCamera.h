#pragma once
// The machine's camera as a capture device: a capture session of the platform's camera layer
// (V4L2, or the synthetic camera where there is none) delivering packed 4:2:2 frames on its own
// capture thread. Each frame is split into 4:2:0 planes, converted by the kit's colour converter
// into a 32-bit image of the native mode, and the core camera pulls the capture window out of it
// as 24-bit rows (CopyFrame).

#include <memory>
#include <string>
#include <vector>

#include "avcapture/CaptureDevices.h"
#include "core/camera/CoreCamera.h"

class MacCamera final : public PlatformCamera, private avcapture::ICaptureFrameSink {
public:
    static constexpr int32_t kMaxModeSide = 4096;
    static constexpr int32_t kMinModeFps = 15;
    static constexpr int32_t kMaxModeFps = 1000;

    MacCamera(std::shared_ptr<avcapture::ICaptureDevices> devices, avcapture::TCaptureDeviceInfo info);
    ~MacCamera() override;

    std::string GetName() override { return m_info.name; }
    void StartCapture() override;
    void StopCapture(bool keepBuffers) override;
    void AddCaptureMode(const CaptureMode& request) override;
    // A copy of the mode. A running session keeps its format: the core stops capture before it
    // chooses a new mode, and the next start opens the device at it.
    CaptureMode CreateNativeMode(const CaptureMode& mode, int32_t width, int32_t height) override;
    void CopyFrame(CameraFrameBuffer* buffer, int32_t value) override;
    void DrawFrame(const CameraFrameBuffer* buffer, const FrameTarget& target) override;
    void Idle() override;
    // The rectangle of a bottom-first frame as 0xFF000000 | byte 2 << 16 | byte 1 << 8 | byte 0
    // words, top row first; 0 for an empty capture.
    int32_t CopyFrameRect(const CameraFrameBuffer* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          uint32_t* out);

    const std::string& uniqueId() const { return m_info.uniqueId; }
    // The codec whose row order CopyFrame writes (4: top row first, red, green, blue; any other:
    // bottom row first, blue, green, red). Set by the camera's users.
    void SetStreamCodec(int32_t codec) override { m_streamCodec = codec; }
    int32_t streamCodec() const { return m_streamCodec; }

    // The 4:2:2 split: luma of every row, chroma of even rows. Planes of width x height and
    // (width / 2) x (height / 2) bytes, rows of `bytesPerRow` bytes in the source.
    static void SplitFrame(const uint8_t* rows, size_t bytesPerRow, int32_t width, int32_t height, uint8_t* y,
                           uint8_t* cb, uint8_t* cr);

private:
    void onFrame(const avcapture::TPackedFrame& frame) override;
    void onCaptureError(const std::string& what) override;

    std::shared_ptr<avcapture::ICaptureDevices> m_devices;
    avcapture::TCaptureDeviceInfo m_info;
    std::unique_ptr<avcapture::ICaptureSession> m_session;
    // The image of the native mode (blue, green, red, alpha, top row first) and its planes; made
    // at start, guarded by m_mutex.
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    bool m_imageValid = false;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_y, m_cb, m_cr;
    std::atomic<int32_t> m_streamCodec{4};
};
