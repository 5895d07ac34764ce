#include "mediasdk/sdk/MediaPlayerStatus.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

constexpr uint32_t bit(S s) { return 1u << uint32_t(s); }

// For each status, the statuses reachable from it besides ERROR, RELEASED and itself.
constexpr uint32_t kNext[] = {
    /* IDLE */ bit(S::INITIALIZING) | bit(S::SUSPENDED),
    /* INITIALIZING */ bit(S::INITIALIZED) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* INITIALIZED */ bit(S::PREPARING) | bit(S::INITIALIZING) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* PREPARING */ bit(S::PREPARED) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* PREPARED */ bit(S::PLAYING) | bit(S::PAUSED) | bit(S::SEEKING) | bit(S::PREPARING) | bit(S::IDLE) |
        bit(S::SUSPENDED),
    /* PLAYING */ bit(S::PAUSED) | bit(S::SEEKING) | bit(S::COMPLETED) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* PAUSED */ bit(S::PLAYING) | bit(S::SEEKING) | bit(S::COMPLETED) | bit(S::PREPARING) | bit(S::IDLE) |
        bit(S::SUSPENDED),
    /* SEEKING: back to the status before the seek */
    bit(S::PREPARED) | bit(S::PLAYING) | bit(S::PAUSED) | bit(S::COMPLETED) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* COMPLETED: play restarts, a seek, rate 0 pauses */
    bit(S::PLAYING) | bit(S::SEEKING) | bit(S::PAUSED) | bit(S::IDLE) | bit(S::SUSPENDED),
    /* ERROR: only reset */ bit(S::IDLE),
    /* RELEASED */ 0,
    /* SUSPENDED: restore goes back to the status before the suspension (PAUSED for a playing one) */
    bit(S::IDLE) | bit(S::INITIALIZING) | bit(S::INITIALIZED) | bit(S::PREPARING) | bit(S::PREPARED) | bit(S::PAUSED) |
        bit(S::COMPLETED),
};

bool valid(S s) { return int32_t(s) >= 0 && int32_t(s) <= int32_t(S::SUSPENDED); }

}  // namespace

bool isAllowedStatusChange(MediaPlayerStatus from, MediaPlayerStatus to) {
    if (!valid(from) || !valid(to)) return false;
    if (from == S::RELEASED) return to == S::RELEASED;
    if (from == to || to == S::ERROR || to == S::RELEASED) return true;
    return (kNext[int32_t(from)] & bit(to)) != 0;
}

const char* mediaPlayerStatusName(MediaPlayerStatus status) {
    static const char* const names[] = {"IDLE",   "INITIALIZING", "INITIALIZED", "PREPARING", "PREPARED", "PLAYING",
                                        "PAUSED", "SEEKING",      "COMPLETED",   "ERROR",     "RELEASED", "SUSPENDED"};
    return valid(status) ? names[int32_t(status)] : "UNKNOWN";
}

}  // namespace mediasdk
