#pragma once
// Services a legacy movie's stream host from a test until a condition on the trace holds.
#include <chrono>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/NativeNetConnection.h"

// A run that makes garbage enough for a collection at the heap's small steps (ObjectsKeptBy's).
inline void CollectGarbage(MoviePlay& m) {
    using namespace legacycode;
    EXPECT_EQ(m.Run("", Rounds(Var("garbage", New("Object")), 500)), std::vector<std::string>{});
}

// Services the player's idle step until `done` holds for the movie's trace (false after the
// bound); pictures fall due on the stream clock, so a pass also follows a short wait.
template <typename Done>
bool ServiceStreamsUntil(MoviePlay& m, Done done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(m.trace.lines)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const uint64_t seen = host->ActivityCount();
        m.player.ServiceIdleClients();
        host->WaitForActivityAfter(seen, 10);
    }
    return true;
}
