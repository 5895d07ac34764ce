#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

void formatDownloadStats(std::string* text, int32_t periodIndex, const DownloadStats& stats) {
    constexpr int64_t kNanosPerMilli = 1'000'000;
    const int64_t mediaMs =
        stats.firstSampleTime == INT64_MAX ? 0 : (stats.lastSampleTime - stats.firstSampleTime) / kNanosPerMilli;
    *text += ",periodIndex::=" + std::to_string(periodIndex);
    *text += ",sizeBytes::=" + std::to_string(stats.sizeBytes);
    *text += ",downloadTime(ms)::=" + std::to_string(stats.downloadTimeMs);
    *text += ",mediaDuration(ms)::=" + std::to_string(mediaMs);
    if (!stats.customHeader.empty()) *text += ",customHeader::=" + stats.customHeader;
}

}  // namespace mediasdk
