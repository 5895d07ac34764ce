// Cue attributes come from the playlist: any offset text gives a marker time, and a text that is
// no finite number within the time range leaves the segment's time alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediasdk/streaming/HTTPStreamer.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    SegmentCue cue;
    cue.attributes.emplace_back("OFFSET", text);
    if ((flags & 1) != 0) cue.attributes.emplace_back("TYPE", "PodEnd");
    constexpr int64_t kSegment = 10'000'000'000;
    const bool live = (flags & 2) != 0;
    const int64_t time = HTTPStreamer::cueMarkerTime(cue, kSegment, live, uint8_t(flags >> 2 & 1));
    // An offset moves the marker by at most the bound on offsets, plus the pod-end lead.
    const int64_t reach = 9'000'000'001'000'000'000;
    if (time < kSegment - reach || time > kSegment + reach) std::abort();
    return 0;
}
