#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rtmfp/GroupRing.h"
#include "rtmfp/GroupServingChoice.h"

namespace {
// Addresses as fractions of the ring measured from own, kept alive for the entries.
struct Ring {
    explicit Ring(double ownFraction) { own.fromFraction(ownFraction); }
    const UInt256& at(double offset) {
        UInt256 step;
        step.fromFraction(offset < 0 ? 1 + offset : offset);
        addresses.emplace_back();
        UInt256::add(own, step, &addresses.back());
        return addresses.back();
    }
    void add(double offset, bool nearest = true) { entries.push_back({&at(offset), nearest}); }
    UInt256 own;
    std::deque<UInt256> addresses;
    std::vector<GroupRingEntry> entries;
};

double offsetOf(const UInt256& own, const UInt256& address) {
    UInt256 d;
    UInt256::subtract(address, own, &d);
    return d.toFraction();
}
}  // namespace

TEST(GroupRingTest, NeighboursJoinInClockwiseOrder) {
    Ring ring(0.9);  // the ring wraps past zero between own and its successors
    const double offsets[] = {0.5, 0.125, 0.875, 0.25, 0.0625};
    std::vector<GroupRingEntry> sorted;
    for (double offset : offsets) {
        const UInt256& address = ring.at(offset);
        const size_t index = GroupRing::insertIndex(ring.own, sorted.data(), sorted.size(), address);
        sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(index), GroupRingEntry{&address, true});
    }
    std::vector<double> order;
    for (const GroupRingEntry& e : sorted) order.push_back(offsetOf(ring.own, *e.address));
    EXPECT_EQ(order, (std::vector<double>{0.0625, 0.125, 0.25, 0.5, 0.875}));
}

TEST(GroupRingTest, CoverageAloneExactAndBetweenNearestNeighbours) {
    Ring ring(0.25);
    UInt256 from, to;
    // Alone: the whole ring, from the antipode round to just before it.
    GroupRing::localCoverage(ring.own, GroupRing::kReceiveNearest, nullptr, 0, &from, &to);
    EXPECT_DOUBLE_EQ(offsetOf(ring.own, from), 0.5);
    UInt256 next;
    UInt256 one;
    one.setOne();
    UInt256::add(to, one, &next);
    EXPECT_TRUE(next.equals(from));
    // Exact mode: the own address only.
    ring.add(0.125);
    ring.add(-0.25);
    GroupRing::localCoverage(ring.own, GroupRing::kReceiveExact, ring.entries.data(), ring.entries.size(), &from, &to);
    EXPECT_TRUE(from.equals(ring.own) && to.equals(ring.own));
    // Nearest: midway to the successor and to the predecessor; exact-mode neighbours do not count.
    ring.add(0.5, false);
    std::swap(ring.entries[1], ring.entries[2]);  // clockwise order: +1/8, +1/2, -1/4
    GroupRing::localCoverage(ring.own, GroupRing::kReceiveNearest, ring.entries.data(), ring.entries.size(), &from,
                             &to);
    EXPECT_DOUBLE_EQ(offsetOf(ring.own, to), 0.0625);
    EXPECT_DOUBLE_EQ(offsetOf(ring.own, from), 1 - 0.125);
}

TEST(GroupRingTest, MemberEstimateFromTheSecondNeighbours) {
    Ring ring(0.6);
    EXPECT_EQ(GroupRing::estimatedMemberCount(nullptr, 0), 1.0);
    ring.add(0.125);
    ring.add(0.25);
    ring.add(-0.125);
    EXPECT_EQ(GroupRing::estimatedMemberCount(ring.entries.data(), 3), 4.0);
    // Eight members evenly spaced, four ring neighbours at 1/8 and 2/8 either side: half the ring
    // lies between the second-last and the second, so about 9 members.
    ring.entries = {};
    ring.add(0.125);
    ring.add(0.25);
    ring.add(-0.25);
    ring.add(-0.125);
    EXPECT_DOUBLE_EQ(GroupRing::estimatedMemberCount(ring.entries.data(), 4), 9.0);
}

TEST(GroupRingTest, NextHopTowardATarget) {
    Ring ring(0.1);
    ring.add(0.125);
    ring.add(0.25, false);  // exact mode
    ring.add(-0.125);
    UInt256 whole, zero;
    whole.setMax();
    zero.setZero();
    struct Case {
        const char* what;
        uint32_t mode;
        double target;  // offset from own
        int32_t hop;
    };
    const Case cases[] = {
        {"own address", GroupRing::kReceiveExact, 0, GroupRing::kHere},
        {"nearest neighbour closer than us", GroupRing::kReceiveNearest, 0.1, 0},
        {"we are closest", GroupRing::kReceiveNearest, 0.03, GroupRing::kHere},
        {"predecessor's side", GroupRing::kReceiveNearest, -0.1, 2},
        {"exact neighbour only on its own address", GroupRing::kReceiveNearest, 0.25, 1},
        {"exact neighbour not for a nearby address", GroupRing::kReceiveNearest, 0.24, 0},
        {"exact mode: a nearest neighbour takes any other address", GroupRing::kReceiveExact, 0.01, 0},
    };
    for (const Case& c : cases) {
        const UInt256& target = ring.at(c.target);
        EXPECT_EQ(GroupRing::nextHop(ring.own, c.mode, ring.entries.data(), ring.entries.size(), target, zero, whole),
                  c.hop)
            << c.what;
    }
    // Outside the permitted arc nothing is chosen, ourselves included; in exact mode with no
    // neighbour in the arc another address has no route.
    const UInt256& arcFrom = ring.at(0.3);
    const UInt256& arcTo = ring.at(0.4);
    EXPECT_EQ(GroupRing::nextHop(ring.own, GroupRing::kReceiveNearest, ring.entries.data(), ring.entries.size(),
                                 ring.at(0.1), arcFrom, arcTo),
              GroupRing::kNoRoute);
    const UInt256& nearFrom = ring.at(-0.01);
    const UInt256& nearTo = ring.at(0.02);
    EXPECT_EQ(GroupRing::nextHop(ring.own, GroupRing::kReceiveExact, ring.entries.data(), ring.entries.size(),
                                 ring.at(0.01), nearFrom, nearTo),
              GroupRing::kNoRoute);
    EXPECT_EQ(GroupRing::nextHop(ring.own, GroupRing::kReceiveNearest, ring.entries.data(), ring.entries.size(),
                                 ring.at(0.01), nearFrom, nearTo),
              GroupRing::kHere);
}

TEST(GroupServingChoiceTest, SlowestThreeAndOneAtRandom) {
    // Six interested neighbours and one that is not: rates 60..10, random keys favour the fifth.
    GroupServingCandidate candidates[] = {
        {true, 60, 1, 50, false}, {true, 50, 2, 40, false}, {true, 40, 3, 30, false}, {true, 30, 4, 20, false},
        {true, 20, 5, 5, false},  {true, 10, 6, 60, false}, {false, 0, 0, 0, true},
    };
    // Wanting objects: the lowest receive rates (10, 20, 30), then the smallest key among the rest.
    EXPECT_EQ(GroupServingChoice::choose(candidates, 7, true), 4u);
    const bool wanting[] = {false, false, true, true, true, true, false};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(candidates[i].served, wanting[i]) << i;
    // Wanting nothing: by send rate (1, 2, 3), then the smallest key of the other three (5: the fifth).
    EXPECT_EQ(GroupServingChoice::choose(candidates, 7, false), 4u);
    const bool giving[] = {true, true, true, false, true, false, false};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(candidates[i].served, giving[i]) << i;
    // Fewer candidates than places: all of them.
    EXPECT_EQ(GroupServingChoice::choose(candidates, 2, true), 2u);
    EXPECT_TRUE(candidates[0].served && candidates[1].served);
}
