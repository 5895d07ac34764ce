// Object replication between members of one group on the virtual network.
#include <gtest/gtest.h>

#include "rtmfp/GroupManager.h"
#include "rtmfp/Instance.h"
#include "rtmfp/testing/GroupFixture.h"

using namespace grouptest;

namespace {
Bytes objectBytes(uint64_t index) {
    Bytes bytes(64 + index % 300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(index * 31 + i);
    return bytes;
}

bool allHave(const GroupFixture& fixture, uint64_t count) {
    for (const Member& member : fixture.members) {
        if (member.objects.size() != count) return false;
    }
    return true;
}

GroupNeighbor* neighbourOf(const Member& member, const Member& other) {
    for (GroupNeighbor* neighbor : member.group->ring()) {
        if (neighbor->groupAddress().equals(other.group->groupAddress())) return neighbor;
    }
    return nullptr;
}
// Two members: b holds objects 0-99 and keeps requests with its application, a wants them all.
// True once the serving round let b serve a and b's application has the first request (b hands
// them over one at a time).
bool awaitFirstHeldRequest(GroupFixture& fixture) {
    Member& a = fixture.members[0];
    Member& b = fixture.members[1];
    if (!fixture.net.runUntil([&] { return fixture.converged() && a.group->neighborCount() == 1; }, 60000))
        return false;
    b.answer = Member::Answer::kHold;
    b.seed(0, 99, objectBytes);
    a.group->setWant(0, 99, true);
    return fixture.net.runUntil([&] { return b.requests.size() == 1; }, 30000);
}
}  // namespace

TEST(ReplicationTest, ObjectsSeededAtOneMemberReachEveryOtherByteIdentical) {
    GroupFixture fixture(8, lossyLink());
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    fixture.members[0].seed(0, 999, objectBytes);
    for (size_t i = 1; i < fixture.members.size(); ++i) fixture.members[i].group->setWant(0, 999, true);
    ASSERT_TRUE(fixture.net.runUntil([&] { return allHave(fixture, 1000); }, 900000));
    fixture.net.runFor(20000);
    for (size_t i = 1; i < fixture.members.size(); ++i) {
        const Member& member = fixture.members[i];
        EXPECT_TRUE(member.group->wantsNothing()) << i;
        EXPECT_TRUE(member.group->requestedSet().isEmpty()) << i;
        for (uint64_t index = 0; index < 1000; ++index) {
            ASSERT_EQ(member.objects.at(index), objectBytes(index)) << "member " << i << " object " << index;
            ASSERT_EQ(member.results.at(index), 1) << "member " << i << " object " << index;
        }
        EXPECT_EQ(member.group->haveSet().rangeCount(), 1);
        EXPECT_EQ(member.group->haveSet().size(), 1000u);
    }
    // Members that received objects served some of them on.
    size_t servedByOthers = 0;
    for (size_t i = 1; i < fixture.members.size(); ++i) servedByOthers += fixture.members[i].requests.size();
    EXPECT_GT(servedByOthers, 0u);
}

TEST(ReplicationTest, AtMostFourRequestsWaitOnOneNeighbourAndLateAnswersDoNothing) {
    GroupFixture fixture(2, FakeNet::Link{});
    Member& a = fixture.members[0];
    Member& b = fixture.members[1];
    ASSERT_TRUE(awaitFirstHeldRequest(fixture));
    fixture.net.runFor(30000);
    GroupNeighbor* toB = neighbourOf(a, b);
    ASSERT_NE(toB, nullptr);
    EXPECT_EQ(toB->inFlight().size(), 4u);
    EXPECT_EQ(a.group->requestedSet().size(), 4u);
    EXPECT_EQ(b.requests.size(), 1u);

    // Answering hands over the next; an answered request number does nothing.
    const uint64_t index = b.requests[0].first;
    const int32_t request = b.requests[0].second;
    const Bytes object = objectBytes(index);
    b.group->writeRequestedObject(request, object.data(), static_cast<uint32_t>(object.size()));
    ASSERT_TRUE(fixture.net.runUntil([&] { return a.results.count(index) != 0 && b.requests.size() == 2; }, 30000));
    const Bytes other(3, 0xee);
    b.group->writeRequestedObject(request, other.data(), static_cast<uint32_t>(other.size()));
    b.group->denyRequestedObject(request);
    b.group->writeRequestedObject(12345, other.data(), 3);
    fixture.net.runFor(10000);
    EXPECT_EQ(a.objects.at(index), object);
    EXPECT_EQ(a.results.at(index), 1);
    EXPECT_TRUE(a.failed.empty());
    EXPECT_EQ(toB->inFlight().size(), 4u);
}

TEST(ReplicationTest, TheThirdDenialStopsServingAndDeniesWhatWasQueued) {
    GroupFixture fixture(2, FakeNet::Link{});
    Member& a = fixture.members[0];
    Member& b = fixture.members[1];
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged() && a.group->neighborCount() == 1; }, 60000));
    b.seed(0, 99, objectBytes);
    b.answer = Member::Answer::kDeny;
    int denials = 0;
    bool servingAfterThird = true;
    size_t failedBefore = 0;
    b.onDenied = [&](uint64_t) {
        if (++denials != 3) return;
        servingAfterThird = neighbourOf(b, a)->isServing();
        failedBefore = a.failed.size();
    };
    a.group->setWant(0, 99, true);
    ASSERT_TRUE(fixture.net.runUntil([&] { return denials >= 3; }, 30000));
    EXPECT_FALSE(servingAfterThird);
    // The three denials and the requests still queued there come back as failures, and nothing
    // stays in flight to b.
    ASSERT_TRUE(fixture.net.runUntil([&] { return neighbourOf(a, b)->inFlight().isEmpty(); }, 5000));
    EXPECT_GE(a.failed.size(), failedBefore + 4);
    EXPECT_EQ(a.group->requestedSet().size(), 0u);
    EXPECT_FALSE(a.group->wantsNothing());
}

TEST(ReplicationTest, RarestFirstAsksForWhatFewestNeighboursHold) {
    GroupFixture fixture(4, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil(
        [&] {
            for (const Member& m : fixture.members)
                if (m.group->neighborCount() != 3) return false;
            return true;
        },
        60000));
    Member& a = fixture.members[0];
    for (size_t i = 1; i < 4; ++i) fixture.members[i].answer = Member::Answer::kHold;
    // Every other member has 0-4; only member 3 also has 5-9.
    fixture.members[1].seed(0, 4, objectBytes);
    fixture.members[2].seed(0, 4, objectBytes);
    fixture.members[3].seed(0, 9, objectBytes);
    fixture.net.runFor(2000);
    a.group->setReplicationStrategy(RtmfpGroup::kRarestFirst);
    a.group->setWant(0, 9, true);
    GroupNeighbor* toRare = neighbourOf(a, fixture.members[3]);
    ASSERT_NE(toRare, nullptr);
    ASSERT_TRUE(fixture.net.runUntil([&] { return toRare->inFlight().size() == 4; }, 30000));
    RangeSet rare;
    rare.addRange(5, 9);
    RangeSet asked;
    asked.addAll(&toRare->inFlight());
    asked.removeAll(&rare);
    EXPECT_TRUE(asked.isEmpty()) << "asked member 3 for " << toRare->inFlight().lowest();
}

// a lets b go as a neighbour while b's answer to one of four requests is on its way. When b
// hears of it, its flow closes and the linger ends with it; when b does not, a looks again 30 s
// later and, with the flow quiet, gives up on the rest.
TEST(ReplicationTest, AClosedNeighbourStillDeliversWhatItOwesAndTheRestFailsOnceItsFlowEnds) {
    for (const bool bHearsTheClose : {true, false}) {
        SCOPED_TRACE(bHearsTheClose ? "b hears the close" : "b does not hear the close");
        FakeNet::Link link;
        link.delay = 50;
        GroupFixture fixture(2, link);
        Member& a = fixture.members[0];
        Member& b = fixture.members[1];
        ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged() && a.group->neighborCount() == 1; }, 60000));
        b.answer = Member::Answer::kHold;
        b.seed(0, 99, objectBytes);
        a.group->setWant(0, 99, true);
        GroupNeighbor* toB = nullptr;
        ASSERT_TRUE(fixture.net.runUntil(
            [&] {
                toB = neighbourOf(a, b);
                return toB != nullptr && toB->inFlight().size() == 4 && b.requests.size() == 1;
            },
            60000));
        toB->retain();
        const uint64_t index = b.requests[0].first;
        const int32_t request = b.requests[0].second;
        const Bytes object = objectBytes(index);
        b.group->writeRequestedObject(request, object.data(), static_cast<uint32_t>(object.size()));
        fixture.net.runFor(10);
        if (!bHearsTheClose) fixture.net.link(0, 1).down = true;
        toB->close();
        const uint32_t closedAt = fixture.net.now();
        EXPECT_TRUE(toB->isLingering());
        EXPECT_EQ(a.group->lingeringCount(), 1u);
        ASSERT_TRUE(fixture.net.runUntil([&] { return a.results.count(index) != 0; }, 5000));
        EXPECT_EQ(a.objects.at(index), object);
        ASSERT_TRUE(fixture.net.runUntil([&] { return !toB->isLingering(); }, 61000));
        if (bHearsTheClose) {
            EXPECT_LT(fixture.net.now() - closedAt, 1000u);
        } else {
            EXPECT_GE(fixture.net.now() - closedAt, GroupNeighbor::kLingerCheck);
        }
        EXPECT_EQ(a.failed.size(), 3u);
        EXPECT_EQ(a.group->lingeringCount(), 0u);
        EXPECT_TRUE(toB->inFlight().isEmpty());
        toB->release();
    }
}

// Each serving round draws a fresh random key for every neighbour, whether it asked to be
// served or not, so the order of draws does not hang on who is interested at the moment.
TEST(ReplicationTest, EveryServingRoundDrawsAKeyForEveryNeighbour) {
    GroupFixture fixture(4, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    fixture.net.runFor(10000);
    std::vector<std::pair<GroupNeighbor*, uint32_t>> first;
    for (const Member& member : fixture.members) {
        ASSERT_FALSE(member.group->ring().empty());
        for (GroupNeighbor* neighbor : member.group->ring()) {
            EXPECT_FALSE(neighbor->peerInterested());
            EXPECT_NE(neighbor->randomKey(), 0u);
            first.emplace_back(neighbor, neighbor->randomKey());
        }
    }
    fixture.net.runFor(10000);
    size_t changed = 0;
    for (auto& [neighbor, key] : first) changed += neighbor->randomKey() != key ? 1 : 0;
    EXPECT_EQ(changed, first.size());
}

// The next request goes to the application only once the replication flow can take its answer:
// an answer the far side cannot take yet holds the queue back until the flow drains.
TEST(ReplicationTest, RequestsWaitWhileTheReplicationFlowCannotTakeTheAnswer) {
    GroupFixture fixture(2, FakeNet::Link{});
    Member& a = fixture.members[0];
    Member& b = fixture.members[1];
    ASSERT_TRUE(awaitFirstHeldRequest(fixture));
    fixture.net.runFor(2000);  // the other requests reach b's queue
    fixture.net.link(1, 0).down = true;
    const Bytes large(100000, 0x5a);  // more than the flow buffers
    b.group->writeRequestedObject(b.requests[0].second, large.data(), static_cast<uint32_t>(large.size()));
    fixture.net.runFor(3000);
    EXPECT_EQ(b.requests.size(), 1u);
    fixture.net.link(1, 0).down = false;
    const uint64_t index = b.requests[0].first;
    ASSERT_TRUE(fixture.net.runUntil([&] { return b.requests.size() == 2 && a.objects.count(index) != 0; }, 60000));
    EXPECT_EQ(a.objects.at(index), large);
}

// When b's replication flow ends while b is still a neighbour, b is closed and what a asked of
// it fails at once: nothing more can come, so there is nothing to wait for.
TEST(ReplicationTest, AnEndedReplicationFlowClosesTheNeighbourAndFailsItsRequestsAtOnce) {
    GroupFixture fixture(2, FakeNet::Link{});
    Member& a = fixture.members[0];
    Member& b = fixture.members[1];
    ASSERT_TRUE(awaitFirstHeldRequest(fixture));
    GroupNeighbor* toB = nullptr;
    ASSERT_TRUE(fixture.net.runUntil(
        [&] {
            toB = neighbourOf(a, b);
            return toB != nullptr && toB->inFlight().size() == 4;
        },
        30000));
    toB->retain();
    toB->onReplicationFlowClosed();
    EXPECT_TRUE(toB->isClosed());
    EXPECT_FALSE(toB->isLingering());
    EXPECT_EQ(a.group->lingeringCount(), 0u);
    EXPECT_TRUE(toB->inFlight().isEmpty());
    EXPECT_EQ(a.failed.size(), 4u);
    EXPECT_TRUE(a.group->requestedSet().isEmpty());
    toB->release();
}
