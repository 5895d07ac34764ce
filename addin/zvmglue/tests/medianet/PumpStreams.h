#pragma once
// The player's stream step, run until a condition holds: each pass delivers the streams' notices and
// waits for the next notice, decoded picture or sound buffer, at most one step. The minute's bound
// only turns a lost event into a failure.
#include <chrono>
#include <cstdint>

#include "zvmglue/medianet/ScriptConnection.h"

class PlayerZvmCore;

template <typename Done>
bool PumpStreamsUntil(PlayerZvmCore* core, int32_t stepMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const uint64_t seen = StreamActivityCount();
        DeliverStreamNotices(core);
        WaitForStreamActivityAfter(seen, stepMs);
    }
    return true;
}
