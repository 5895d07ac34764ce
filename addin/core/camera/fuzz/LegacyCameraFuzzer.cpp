// The legacy camera object's arguments, any numbers and texts, through the camera core's
// setters, the setQuality options and the codec check: the settings stay in their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/camera/CameraQualityOptions.h"
#include "core/camera/CoreCamera.h"

namespace {

// A device that offers whatever is asked for.
class AnyCamera : public PlatformCamera {
public:
    std::string GetName() override { return "Any"; }
    void StartCapture() override {}
    void StopCapture(bool) override {}
    void AddCaptureMode(const CaptureMode& request) override {
        CaptureModeList& modes = coreCamera()->modes();
        if (modes.size() < 8) modes.insert(modes.begin(), request);
    }
    void CopyFrame(CameraFrameBuffer*, int32_t) override {}
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    double Number() {
        double value = 0;
        if (m_size - std::min(m_at, m_size) >= sizeof(value)) {
            std::memcpy(&value, m_data + m_at, sizeof(value));
            m_at += sizeof(value);
        }
        return value;
    }
    std::string Text() {
        const size_t length = std::min<size_t>(Byte() % 12, m_size - std::min(m_at, m_size));
        std::string text(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return text;
    }
    std::optional<double> Maybe() { return Byte() % 2 ? std::optional<double>(Number()) : std::nullopt; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto device = std::make_unique<AnyCamera>();
    auto* core = new CoreCamera("0");
    device->SetCoreCamera(core);
    core->AttachDevice(device.get());
    Reader in(data, size);
    for (int step = 0; step < 16 && in.More(); ++step) {
        switch (in.Byte() % 7) {
        case 0: {
            const int32_t w = LegacyCameraInt(in.Number()), h = LegacyCameraInt(in.Number());
            core->SetMode(w, h, in.Byte() % 2, in.Number());
            break;
        }
        case 1: core->SetQuality(LegacyCameraInt(in.Number()), LegacyCameraInt(in.Number())); break;
        case 2: core->SetMotionLevel(LegacyCameraInt(in.Number()), LegacyCameraInt(in.Number())); break;
        case 3: core->SetKeyFrameInterval(LegacyCameraInt(in.Number())); break;
        case 4: core->SetCodec(in.Text().c_str()); break;
        case 5: {
            CameraQualityOptions options;
            options.accuracy = in.Maybe();
            if (in.Byte() % 2) options.codec = in.Text();
            options.bandwidth = in.Maybe();
            options.quality = in.Maybe();
            options.level = in.Maybe();
            options.iBlockLimit = in.Maybe();
            options.colorDepth = in.Maybe();
            options.performance = in.Maybe();
            options.keyFrameInterval = in.Maybe();
            options.prime = in.Maybe();
            options.shortDiffs = in.Maybe();
            options.fps = in.Maybe();
            ApplyQualityOptions(core, options);
            break;
        }
        default: (void)CodecAvailable(in.Text().c_str(), in.Byte() % 2); break;
        }
        const CameraSettings& s = core->settings();
        if (core->width() > CoreCamera::kMaxSide || core->height() > CoreCamera::kMaxSide) __builtin_trap();
        if (s.motionLevel < 0 || s.motionLevel > 100 || s.iBlockLimit < 0 || s.iBlockLimit > 32) __builtin_trap();
        if (s.colorDepth != 15 && s.colorDepth != 24) __builtin_trap();
    }
    return 0;
}
