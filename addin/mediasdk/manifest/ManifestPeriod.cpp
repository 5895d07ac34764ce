#include "mediasdk/manifest/ManifestPeriod.h"

#include <atomic>

namespace mediasdk {

namespace {
// Shared by every period kind: each period, also one made by a split, gets a new id.
std::atomic<int32_t> g_periodCounter{0};
}  // namespace

ManifestPeriod::ManifestPeriod(ManifestBase* periodOwner, int64_t periodTag)
    : tag(periodTag), owner(periodOwner), m_id(g_periodCounter.fetch_add(1) + 1) {}

int32_t ManifestPeriod::cutRange(int64_t from, int64_t to) {
    const int64_t s = start;
    const int64_t e = start + duration;
    if (from >= e || to < s) return kStatusRangeError;
    if (s < from) {
        if (to < e) return kStatusCannotEraseTimeline;
        duration = from - s;
    } else {
        // A range past the end leaves an empty period at the end, not a negative length.
        start = to < e ? to : e;
        duration = e - start;
    }
    return kStatusSuccess;
}

}  // namespace mediasdk
