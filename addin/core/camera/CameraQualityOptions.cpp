#include "core/camera/CameraQualityOptions.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/camera/CoreCamera.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kMaxZlibLevel = 9;
constexpr int32_t kMaxBlockLimit = 32;
constexpr int32_t kColorDepth15 = 15;
constexpr int32_t kColorDepth24 = 24;

// A number script gave, as an int (out-of-range values saturate, NaN is 0).
int32_t ToInt(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(
        std::clamp(value, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// The option when present and not negative.
bool Accepted(const std::optional<double>& option, const char* name, int32_t* out) {
    if (!option || *option < 0) return false;
    *out = ToInt(*option);
    PlayerTrace("Camera.setQuality %s = %d\n", name, *out);
    return true;
}

}  // namespace

void ApplyQualityOptions(CoreCamera* core, const CameraQualityOptions& options) {
    TMutexLocker hold(&core->lock());
    CameraSettings& s = core->settings();
    int32_t value = 0;
    if (options.accuracy && *options.accuracy >= 0) CoreCamera::SetAccuracy(ToInt(*options.accuracy));
    if (options.codec) {
        PlayerTrace("Camera.setQuality codec type = %s\n", options.codec->c_str());
        core->SetCodec(options.codec->c_str());
    }
    if (Accepted(options.bandwidth, "bandwidth", &value)) s.bandwidth = value;
    if (Accepted(options.quality, "quality", &value)) {
        s.quality = value;
        s.qualityExplicit = true;
    }
    if (Accepted(options.level, "level", &value)) s.zlibLevel = value;
    if (s.zlibLevel > kMaxZlibLevel) s.zlibLevel = -1;
    if (Accepted(options.iBlockLimit, "iBlockLimit", &value)) s.iBlockLimit = value;
    s.iBlockLimit = std::clamp(s.iBlockLimit, 0, kMaxBlockLimit);
    if (Accepted(options.colorDepth, "colorDepth", &value)) s.colorDepth = value;
    if (s.colorDepth != kColorDepth15 && s.colorDepth != kColorDepth24) s.colorDepth = kColorDepth24;
    if (Accepted(options.performance, "performance", &value)) s.performance = value;
    if (Accepted(options.keyFrameInterval, "keyFrameInterval", &value)) s.keyFrameInterval = value;
    int32_t prime = 0;
    if (options.prime) {
        prime = ToInt(*options.prime);
        s.usePrime = prime > 0;
    }
    if (options.shortDiffs) {
        const int32_t diffs = ToInt(*options.shortDiffs);
        // A negative value takes the prime value instead.
        s.useShortDiffs = diffs < 0 ? prime > 0 : diffs != 0;
    }
    if (options.fps && *options.fps >= 0) {
        double fps = *options.fps;
        const EncoderSettings& admin = *core->adminSettings();
        const bool screen = core->IsScreen();
        if (s.codec == kCodecVp6 && screen && admin.ssUseVP6 && admin.ssFps > 0) fps = admin.ssFps;
        if (s.codec == kCodecVp6 && !screen && admin.cameraUseVP6 && admin.cameraFps > 0) fps = admin.cameraFps;
        if (s.codec == kCodecH264 && screen && admin.ssUseH264 && admin.ssFps > 0) fps = admin.ssFps;
        PlayerTrace("Camera.setQuality fps = %f\n", fps);
        core->SetFps(fps);
    }
}

int32_t LegacyCameraInt(double value) { return ToInt(std::round(value)); }

bool CodecAvailable(const char* name, bool screen) {
    if (name == nullptr) return false;
    static constexpr const char* kScreen[] = {"vp6", "h264", "screen2", "screen"};
    static constexpr const char* kCamera[] = {"vp6", "video"};
    if (screen)
        return std::any_of(std::begin(kScreen), std::end(kScreen),
                           [&](const char* c) { return strcasecmp(name, c) == 0; });
    return std::any_of(std::begin(kCamera), std::end(kCamera), [&](const char* c) { return strcasecmp(name, c) == 0; });
}
