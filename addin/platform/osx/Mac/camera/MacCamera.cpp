#include "platform/osx/Mac/camera/MacCamera.h"

#include <sched.h>

#include <algorithm>
#include <string>

#include "core/videocodec/YuvToBgra.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kBytesPerPacked = 2;
constexpr int32_t kVp6Layout = 4;
constexpr uint8_t kOpaque = 255;

}  // namespace

MacCamera::MacCamera(std::shared_ptr<avcapture::ICaptureDevices> devices, avcapture::TCaptureDeviceInfo info)
    : m_devices(std::move(devices)), m_info(std::move(info)) {}

MacCamera::~MacCamera() {
    if (m_session != nullptr) m_session->stop();
}

void MacCamera::AddCaptureMode(const CaptureMode& request) {
    TMutexLocker hold(&m_mutex);
    const int32_t width = std::clamp(request.width / 16 * 16, 16, kMaxModeSide);
    int32_t height = request.height / 12 * 12;
    if (height <= 0) height = 12;
    height = std::min(height, kMaxModeSide);
    const int32_t fps = std::clamp(request.fps, kMinModeFps, kMaxModeFps);
    CaptureModeList& modes = coreCamera()->modes();
    for (const CaptureMode& mode : modes) {
        if (mode.width == width && mode.height == height && mode.fps == fps) return;
    }
    modes.insert(modes.begin(), CaptureMode{width, height, fps, request.favorArea, 0});
}

CaptureMode MacCamera::CreateNativeMode(const CaptureMode& mode, int32_t /*width*/, int32_t /*height*/) {
    if (m_session == nullptr) {
        PlayerTrace("in CreativeNativeMode, no fDecompressedVideoOutput to modify\n");
        return mode;
    }
    if (const std::optional<CaptureMode>& native = coreCamera()->nativeMode()) {
        PlayerTrace("CreateNativeMode (setMode), width is %d & height is %d\n", native->width, native->height);
    } else {
        PlayerTrace("CreateNativeMode (setMode), no native mode -- it's NULL\n");
    }
    return mode;
}

void MacCamera::StartCapture() {
    if (m_started) return;
    if (m_session != nullptr) PlayerTrace("fCameraCocoa should always be NULL at this point in StartCapture\n");
    const std::optional<CaptureMode>& native = coreCamera()->nativeMode();
    if (!native) {
        PlayerTrace("MacCamera: no native mode to start with\n");
        return;
    }
    {
        TMutexLocker hold(&m_mutex);
        m_imageWidth = native->width;
        m_imageHeight = native->height;
        m_imageValid = false;
        const size_t pixels = static_cast<size_t>(m_imageWidth) * static_cast<size_t>(m_imageHeight);
        m_image.assign(pixels * 4, 0);
        m_y.assign(pixels, 0);
        m_cb.assign(pixels / 4 + 1, 128);
        m_cr.assign(pixels / 4 + 1, 128);
    }
    m_session = m_devices->openSession(m_info.uniqueId);
    if (m_session == nullptr) {
        PlayerTrace("couldn't open capture device, error %d %s", -1, m_info.uniqueId.c_str());
        PlayerTrace("QTCaptureDeviceInput not created!");
        return;
    }
    // The device is open; what it refuses now is the format it is asked to deliver.
    std::string error;
    if (!m_session->start(avcapture::TCaptureFormat{native->width, native->height, native->fps}, this, error)) {
        PlayerTrace("couldn't add output to session..., error %d %s", -1, error.c_str());
        m_session.reset();
        return;
    }
    PlayerTrace("nativeMode fWidth is %d and fHeight is %d\n", native->width, native->height);
    PlayerTrace("attributes is %s\n", ("{width " + std::to_string(native->width) + ", height " +
                                       std::to_string(native->height) + ", pixel format 2vuy}")
                                          .c_str());
    m_started = true;
}

void MacCamera::StopCapture(bool /*keepBuffers*/) {
    if (m_session != nullptr) {
        m_session->stop();
        m_session.reset();
    }
    m_started = false;
    // The image and its planes live for one capture session.
    TMutexLocker hold(&m_mutex);
    m_imageValid = false;
    m_imageWidth = m_imageHeight = 0;
    m_image = {};
    m_y = {};
    m_cb = {};
    m_cr = {};
}

void MacCamera::SplitFrame(const uint8_t* rows, size_t bytesPerRow, int32_t width, int32_t height, uint8_t* y,
                           uint8_t* cb, uint8_t* cr) {
    const int32_t pairs = width / 2;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = rows + static_cast<size_t>(row) * bytesPerRow;
        uint8_t* luma = y + static_cast<size_t>(row) * static_cast<size_t>(width);
        const bool chroma = row % 2 == 0;
        uint8_t* blue = cb + static_cast<size_t>(row / 2) * static_cast<size_t>(pairs);
        uint8_t* red = cr + static_cast<size_t>(row / 2) * static_cast<size_t>(pairs);
        for (int32_t pair = 0; pair < pairs; ++pair) {
            const uint8_t* group = src + 4 * pair;
            luma[2 * pair] = group[1];
            luma[2 * pair + 1] = group[3];
            if (chroma) {
                blue[pair] = group[0];
                red[pair] = group[2];
            }
        }
    }
}

void MacCamera::onFrame(const avcapture::TPackedFrame& frame) {
    {
        TMutexLocker hold(&m_mutex);
        const int32_t w = m_imageWidth, h = m_imageHeight;
        // A frame smaller than the native mode (or with rows shorter than its width) is dropped:
        // it is never read past its end. A larger one gives its top left part.
        if (w < 2 || h < 1 || frame.data == nullptr || frame.width < w || frame.height < h ||
            frame.bytesPerRow < static_cast<size_t>(frame.width) * kBytesPerPacked) {
            return;
        }
        SplitFrame(frame.data, frame.bytesPerRow, w, h, m_y.data(), m_cb.data(), m_cr.data());
        KitPlanes planes;
        planes.y = m_y.data();
        planes.u = m_cb.data();
        planes.v = m_cr.data();
        planes.strideY = w;
        planes.strideU = planes.strideV = w / 2;
        planes.width = w;
        planes.height = h;
        YuvToBgraRows(planes, 0, h, w, m_image.data(), w * 4);
        m_imageValid = true;
    }
    coreCamera()->OnFrame(1);
}

void MacCamera::onCaptureError(const std::string& what) {
    PlayerTrace("some Camera Error is being called\n%s\n", what.c_str());
}

void MacCamera::CopyFrame(CameraFrameBuffer* buffer, int32_t /*value*/) {
    TMutexLocker hold(&m_mutex);
    CoreCamera* core = coreCamera();
    const int32_t nw = m_imageWidth, nh = m_imageHeight;
    const int32_t cw = core->width(), ch = core->height();
    const size_t rowBytes = static_cast<size_t>(core->RowBytes());
    if (!m_imageValid || ch <= 0 || cw <= 0 || cw > nw || ch > nh || buffer->data == nullptr ||
        buffer->size < rowBytes * static_cast<size_t>(ch)) {
        return;
    }
    const int32_t x0 = (nw - cw) / 2, y0 = (nh - ch) / 2;
    const bool vp6 = m_streamCodec == kVp6Layout;
    for (int32_t i = 0; i < ch; ++i) {
        const uint8_t* src = m_image.data() + (static_cast<size_t>(nh - 1 - y0 - i) * static_cast<size_t>(nw) + x0) * 4;
        uint8_t* dst = buffer->data.get() + static_cast<size_t>(vp6 ? ch - 1 - i : i) * rowBytes;
        // The image holds blue, green, red: the VP6 layout stores red, green, blue.
        for (int32_t x = 0; x < cw; ++x, src += 4, dst += 3) {
            if (vp6) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            } else {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
}

void MacCamera::DrawFrame(const CameraFrameBuffer* buffer, const FrameTarget& target) {
    TMutexLocker hold(&m_mutex);
    CoreCamera* core = coreCamera();
    const int32_t cw = core->width(), ch = core->height();
    if (cw < 1 || ch < 1 || buffer == nullptr || buffer->data == nullptr || target.pixels == nullptr) return;
    const size_t rowBytes = static_cast<size_t>(core->RowBytes());
    if (buffer->size < rowBytes * static_cast<size_t>(ch)) return;
    const int32_t rows = std::min(ch, target.height), columns = std::min(cw, target.width);
    const bool vp6 = m_streamCodec == kVp6Layout;
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* src = buffer->data.get() + static_cast<size_t>(vp6 ? i : ch - 1 - i) * rowBytes;
        uint8_t* dst = target.pixels + static_cast<size_t>(i) * static_cast<size_t>(target.rowBytes);
        for (int32_t x = 0; x < columns; ++x, src += 3, dst += 4) {
            dst[0] = vp6 ? src[2] : src[0];
            dst[1] = src[1];
            dst[2] = vp6 ? src[0] : src[2];
            dst[3] = kOpaque;
        }
    }
}

int32_t MacCamera::CopyFrameRect(const CameraFrameBuffer* buffer, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, uint32_t* out) {
    CoreCamera* core = coreCamera();
    const int32_t cw = core->width(), ch = core->height();
    if (cw < 1 || ch < 1) return 0;
    if (buffer == nullptr || buffer->data == nullptr) return 1;
    left = std::clamp(left, 0, cw);
    right = std::clamp(right, left, cw);
    top = std::clamp(top, 0, ch);
    bottom = std::clamp(bottom, top, ch);
    const size_t rowBytes = static_cast<size_t>(core->RowBytes());
    // Rows are stored bottom first.
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* src = buffer->data.get() + static_cast<size_t>(ch - 1 - y) * rowBytes;
        for (int32_t x = left; x < right; ++x) {
            const uint8_t* p = src + 3 * x;
            *out++ = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    }
    return 1;
}

void MacCamera::Idle() { sched_yield(); }
