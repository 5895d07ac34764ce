#pragma once

#include <cstddef>
#include <cstdint>

#include "rtmfp/UInt256.h"

// The geometry of a group's ring of neighbours: where a new neighbour goes, the part of the ring
// this member covers, the member estimate and the next hop toward a group address. The ring is
// the established neighbours sorted by clockwise distance from the own address, nearest first.
struct GroupRingEntry {
    const UInt256* address;
    bool nearest;  // the neighbour announced receive mode nearest
};

class GroupRing {
public:
    static constexpr uint32_t kReceiveExact = 0;
    static constexpr uint32_t kReceiveNearest = 1;
    static constexpr int32_t kNoRoute = -1;
    static constexpr int32_t kHere = -2;

    // The index before which added joins the ring (count when it goes last).
    static size_t insertIndex(const UInt256& own, const GroupRingEntry* ring, size_t count, const UInt256& added);
    // Exact mode covers the own address only; nearest mode the midpoints toward the nearest-mode
    // neighbours on either side, or the whole ring when there are none.
    static void localCoverage(const UInt256& own, uint32_t receiveMode, const GroupRingEntry* ring, size_t count,
                              UInt256* from, UInt256* to);
    static double estimatedMemberCount(const GroupRingEntry* ring, size_t count);
    // Where a message for target may go while it must stay on the clockwise arc from arcFrom to
    // arcTo: the index of a ring neighbour, kHere, or kNoRoute.
    static int32_t nextHop(const UInt256& own, uint32_t receiveMode, const GroupRingEntry* ring, size_t count,
                           const UInt256& target, const UInt256& arcFrom, const UInt256& arcTo);
};
