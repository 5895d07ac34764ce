#include <cstdint>
#include <cstdlib>

#include "mediasdk/ads/ZandrelVmapReader.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

// The input is a VMAP document; every break and ad source it gives is walked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZandrelVmapReader reader(nullptr, nullptr);
    const kernel::UTF8String text(uint64_t(size), reinterpret_cast<const char*>(data));
    const VmapBreakList breaks = reader.read(text);
    if (breaks.size() > ZandrelVmapReader::kMaxExpandedBreaks) std::abort();
    for (const SdkRef<VmapAdBreak>& adBreak : breaks) {
        if (adBreak->timeOffset < 0) std::abort();
        for (const TrackingUrlRecord& beacon : adBreak->trackingBeacons)
            if (beacon.eventType != 7 && beacon.eventType != 11) std::abort();
        for (const SdkRef<VastAdList>& list : adBreak->adSources) (void)list->getPlayableAds();
    }
    (void)ZandrelVmapReader::parseTimeOffset(text);
    return 0;
}
