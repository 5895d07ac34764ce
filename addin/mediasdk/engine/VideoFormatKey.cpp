#include "mediasdk/engine/VideoFormatKey.h"

namespace mediasdk {

namespace {
int32_t area(const VideoFormatKey& k) { return int32_t(uint32_t(k.width) * uint32_t(k.height)); }
}  // namespace

int32_t compareVideoFormats(const VideoFormatKey& a, const VideoFormatKey& b) {
    if (a.codec != b.codec) return kFormatsUnrelated;
    const int32_t areaA = area(a), areaB = area(b);
    const int8_t profileA = int8_t(a.profile), profileB = int8_t(b.profile);
    const int8_t levelA = int8_t(a.level), levelB = int8_t(b.level);
    if (areaA == areaB && profileA == profileB && levelA == levelB) return kFormatsSame;
    if (areaA >= areaB && profileA >= profileB && levelA >= levelB) return kFirstCovers;
    if (areaA <= areaB && profileA <= profileB && levelA <= levelB) return kSecondCovers;
    return kFormatsUnrelated;
}

}  // namespace mediasdk
