#pragma once

#include <cstddef>
#include <cstdint>

// Which neighbours a member serves in object replication, chosen again every 10 s across all its
// groups: of the neighbours that asked to be served, the slowest by replication rate (receive rate
// while some group still wants objects, else send rate), then some more at random, so that every
// neighbour gets a share over time.
struct GroupServingCandidate {
    bool interested;     // the peer asked to be served
    double receiveRate;  // replication bytes per second from it
    double sendRate;     // replication bytes per second to it
    uint32_t randomKey;  // drawn afresh for this round
    bool served;         // out: serve it until the next round
};

class GroupServingChoice {
public:
    static constexpr size_t kByRate = 3;
    static constexpr size_t kAtRandom = 1;

    // Sets served on every candidate; the number served.
    static size_t choose(GroupServingCandidate* candidates, size_t count, bool someGroupWantsObjects);
};
