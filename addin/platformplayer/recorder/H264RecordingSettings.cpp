#include "platformplayer/recorder/H264RecordingSettings.h"

#include <algorithm>

H264RateControl H264RateControl::From(const H264RecordingSettings& settings) {
    H264RateControl control;
    if (settings.bandwidth > 0) {
        control.bitRate = static_cast<int32_t>(std::min<int64_t>(int64_t(settings.bandwidth) * 8, kMaxBitRate));
    } else if (settings.quality > 0) {
        control.qualityMode = true;
        control.quantiser = (100 - std::min(settings.quality, 100)) / 4 + 25;
    } else {
        control.bitRate = kDefaultBitRate;
    }
    return control;
}
