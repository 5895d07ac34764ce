#include "rtmfp/GroupRing.h"

size_t GroupRing::insertIndex(const UInt256& own, const GroupRingEntry* ring, size_t count, const UInt256& added) {
    for (size_t i = 0; i < count; ++i) {
        if (UInt256::inArc(own, *ring[i].address, added)) return i;
    }
    return count;
}

void GroupRing::localCoverage(const UInt256& own, uint32_t receiveMode, const GroupRingEntry* ring, size_t count,
                              UInt256* from, UInt256* to) {
    if (receiveMode == kReceiveExact) {
        from->assign(own);
        to->assign(own);
        return;
    }
    const GroupRingEntry* successor = nullptr;
    const GroupRingEntry* predecessor = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!ring[i].nearest) continue;
        if (successor == nullptr) successor = &ring[i];
        predecessor = &ring[i];
    }
    if (successor == nullptr) {
        UInt256 half;
        half.setHalf();
        UInt256::add(own, half, from);
        UInt256 one;
        one.setOne();
        UInt256::subtract(*from, one, to);
        return;
    }
    UInt256 span;
    UInt256::subtract(own, *predecessor->address, &span);
    UInt256::halve(span, &span);
    UInt256::subtract(own, span, from);
    UInt256::subtract(*successor->address, own, &span);
    UInt256::halve(span, &span);
    UInt256::add(own, span, to);
}

double GroupRing::estimatedMemberCount(const GroupRingEntry* ring, size_t count) {
    if (count > 3) {
        UInt256 arc;
        UInt256::subtract(*ring[1].address, *ring[count - 2].address, &arc);
        const double fraction = arc.toFraction();
        if (fraction > 0) return 4 / fraction + 1;
    }
    return static_cast<double>(count) + 1;
}

int32_t GroupRing::nextHop(const UInt256& own, uint32_t receiveMode, const GroupRingEntry* ring, size_t count,
                           const UInt256& target, const UInt256& arcFrom, const UInt256& arcTo) {
    const bool self = UInt256::inArc(arcFrom, arcTo, target) && (receiveMode == kReceiveNearest || target.equals(own));
    UInt256 best;
    if (self) {
        UInt256::ringDistance(target, own, &best);
    } else {
        best.setMax();
    }
    int32_t choice = kNoRoute;
    for (size_t i = 0; i < count; ++i) {
        if (!UInt256::inArc(arcFrom, arcTo, *ring[i].address)) continue;
        UInt256 distance;
        UInt256::ringDistance(target, *ring[i].address, &distance);
        if ((ring[i].nearest && UInt256::less(distance, best)) || distance.isZero()) {
            choice = static_cast<int32_t>(i);
            best.assign(distance);
        }
    }
    if (choice != kNoRoute) return choice;
    return self ? kHere : kNoRoute;
}
