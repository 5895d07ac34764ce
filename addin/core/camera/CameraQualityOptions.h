#pragma once
// The options object of the legacy camera's setQuality: each option present is applied to the
// camera core; a negative number keeps the current value.

#include <cstdint>
#include <optional>
#include <string>

class CoreCamera;

struct CameraQualityOptions {
    std::optional<double> accuracy;
    std::optional<std::string> codec;
    std::optional<double> bandwidth;
    std::optional<double> quality;
    std::optional<double> level;
    std::optional<double> iBlockLimit;
    std::optional<double> colorDepth;
    std::optional<double> performance;
    std::optional<double> keyFrameInterval;
    std::optional<double> prime;
    std::optional<double> shortDiffs;
    std::optional<double> fps;
};

// Applies the options (each accepted value is logged); the level, block limit and colour depth
// are brought into range even when absent.
void ApplyQualityOptions(CoreCamera* core, const CameraQualityOptions& options);
// A number argument of the legacy camera's methods as an int: rounded half away from zero,
// saturated at the int range, NaN as 0.
int32_t LegacyCameraInt(double value);
// Whether the legacy camera offers a codec by name: screen devices "vp6", "h264", "screen2" and
// "screen", cameras "vp6" and "video" (any case).
bool CodecAvailable(const char* name, bool screen);
