#include "mediasdk/ads/ZandrelTrackingEventNames.h"

#include <string_view>

#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

int32_t trackingEventType(const kernel::UTF8String& name) {
    struct Entry {
        const char* name;
        int32_t type;
    };
    // Lower-cased once here; the table's own spelling has capitals in a few names.
    static constexpr Entry kNames[] = {
        {"impression", kTrackImpression},
        {"podprogress", kTrackPodProgress},
        {"playererror", kTrackPlayerError},
        {"error", kTrackPlayerError},
        {"playerdebug", kTrackPlayerDebug},
        {"creativeview", kTrackCreativeView},
        {"creativeprogress", kTrackCreativeProgress},
        {"click", kTrackClick},
        {"start", kTrackStart},
        {"breakstart", kTrackStart},
        {"firstquartile", kTrackFirstQuartile},
        {"midpoint", kTrackMidpoint},
        {"thirdquartile", kTrackThirdQuartile},
        {"complete", kTrackComplete},
        {"breakend", kTrackComplete},
        {"skip", kTrackSkip},
        {"progress", kTrackProgress},
        {"vasterror", kTrackVastError},
    };
    const kernel::UTF8String lowered = kernel::toLowerASCII(name);
    const std::string_view key(lowered.c_str(), size_t(lowered.length()));
    for (const Entry& entry : kNames)
        if (key == entry.name) return entry.type;
    return kTrackUnknown;
}

}  // namespace mediasdk
