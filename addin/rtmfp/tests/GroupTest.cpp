#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "rtmfp/GroupManager.h"
#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/PostingMessage.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/testing/FakeNet.h"
#include "rtmfp/testing/GroupFixture.h"

namespace {
using namespace grouptest;

// Posts one message from a member and waits until every other open member has it; each must
// have had it exactly once.
void postReachesAllOnce(GroupFixture& fixture, size_t poster, const Bytes& message) {
    ASSERT_TRUE(fixture.members[poster].group->post(message.data(), static_cast<uint32_t>(message.size()), false));
    auto delivered = [&] {
        for (size_t i = 0; i < fixture.members.size(); ++i) {
            const Member& member = fixture.members[i];
            if (i != poster && !member.group->isClosed() && member.posts.count(message) == 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(fixture.net.runUntil(delivered, 120000));
    fixture.net.runFor(10000);
    for (size_t i = 0; i < fixture.members.size(); ++i) {
        const Member& member = fixture.members[i];
        if (member.group->isClosed()) continue;
        EXPECT_EQ(member.posts.count(message) != 0 ? member.posts.at(message) : 0, i == poster ? 0 : 1) << i;
    }
}

}  // namespace

TEST(GroupTest, EightMembersConvergeToTheRingRuleAndEveryPostArrivesOnce) {
    GroupFixture fixture(8, lossyLink());
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    for (const Member& member : fixture.members) EXPECT_GE(member.group->neighborCount(), 6u);

    // A short post goes whole, a longer one by announcement and request.
    const Bytes small(16, 0x5a);
    Bytes large(3000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(fixture.members[3].group->post(small.data(), static_cast<uint32_t>(small.size()), false));
    ASSERT_TRUE(fixture.members[3].group->post(large.data(), static_cast<uint32_t>(large.size()), false));
    auto delivered = [&] {
        for (size_t i = 0; i < fixture.members.size(); ++i) {
            if (i != 3 && fixture.members[i].posts.size() != 2) return false;
        }
        return true;
    };
    ASSERT_TRUE(fixture.net.runUntil(delivered, 60000));
    fixture.net.runFor(20000);
    for (size_t i = 0; i < fixture.members.size(); ++i) {
        const std::map<Bytes, int>& posts = fixture.members[i].posts;
        if (i == 3) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        ASSERT_EQ(posts.size(), 2u) << "member " << i;
        EXPECT_EQ(posts.at(small), 1) << "member " << i;
        EXPECT_EQ(posts.at(large), 1) << "member " << i;
    }
}

TEST(GroupTest, RoutedMessagesReachTheNearestMember) {
    GroupFixture fixture(8, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    // Targets just past each member's address: the nearest member by brute force must get it.
    for (size_t target = 0; target < fixture.members.size(); ++target) {
        UInt256 address = fixture.members[target].group->groupAddress();
        UInt256 one, near;
        one.setOne();
        UInt256::add(address, one, &near);
        const Bytes message = {'r', static_cast<uint8_t>(target)};
        UInt256 from, to;
        from.setZero();
        to.setMax();
        const size_t sender = (target + 3) % fixture.members.size();
        const int32_t result = fixture.members[sender].group->sendToNearest(
            near, from, to, message.data(), static_cast<uint32_t>(message.size()), nullptr);
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(fixture.net.runUntil(
            [&] {
                const auto& routed = fixture.members[target].routed;
                return std::any_of(routed.begin(), routed.end(), [&](const auto& r) { return r.second == message; });
            },
            10000))
            << "target " << target;
    }
}

TEST(GroupTest, JoinsAreUniquePerGroupIdAndOnlyTheGroupKeyAdmitsAMember) {
    Member a, wrong, right;
    FakeNet net(3, 3);
    const Bytes key = {1, 2, 3};
    const Bytes other = {9, 9};
    a.group = net.node(0).instance->joinGroup(kGroupId.data(), 2, key.data(), 3, &a, nullptr);
    ASSERT_NE(a.group, nullptr);
    EXPECT_EQ(net.node(0).instance->joinGroup(kGroupId.data(), 2, key.data(), 3, &a, nullptr), nullptr);
    EXPECT_EQ(net.node(1).instance->joinGroup(kGroupId.data(), 2, key.data(), 3, nullptr, nullptr), nullptr);
    wrong.group = net.node(1).instance->joinGroup(kGroupId.data(), 2, other.data(), 2, &wrong, nullptr);
    right.group = net.node(2).instance->joinGroup(kGroupId.data(), 2, key.data(), 3, &right, nullptr);
    ASSERT_NE(wrong.group, nullptr);
    ASSERT_NE(right.group, nullptr);
    wrong.group->addPeer(net.node(0).epd(), {addressOf(net.node(0))}, 0);
    right.group->addPeer(net.node(0).epd(), {addressOf(net.node(0))}, 0);
    ASSERT_TRUE(
        net.runUntil([&] { return right.group->neighborCount() == 1 && a.group->neighborCount() == 1; }, 60000));
    net.runFor(60000);
    EXPECT_EQ(a.group->neighborCount(), 1u);
    EXPECT_EQ(wrong.group->neighborCount(), 0u);
    EXPECT_TRUE(a.group->ring()[0]->groupAddress().equals(right.group->groupAddress()));
}

namespace {
// A raw group flow of the given kind from node 1 to node 0, carrying one message.
SendFlow* openGroupFlow(FakeNet& net, uint64_t kind, const Bytes& message) {
    FakeNet::Node& from = net.node(1);
    const Bytes peer = net.node(0).epd();
    sockaddr_storage storage;
    uint32_t length = sizeof(storage);
    net.node(0).address.getSockaddr(&storage, &length);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&storage)};
    FlowMetadata* item = nullptr;
    from.codec->makeGroupFlowItem(kind, &item);
    SendFlow* flow = from.instance->openFlowByPeerId(addresses, 1, peer.data(), static_cast<uint32_t>(peer.size()),
                                                     item, 3, 65536, nullptr);
    from.codec->releaseItem(item);
    if (flow == nullptr || !net.runUntil([&] { return flow->isWritable(); }, 10000)) return nullptr;
    flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
    return flow;
}
}  // namespace

TEST(GroupTest, FlowsThatDoNotOpenWithAGoodHelloAreRefused) {
    groupcontrol::Hello otherGroup;
    otherGroup.groupId = {'G', '2'};
    const Bytes wrongGroup = groupcontrol::encodeHello(otherGroup);
    Bytes notHello = wrongGroup;
    notHello[0] = groupcontrol::kHelloCompletion;
    // Option 3 alone: no group ID.
    const Bytes noGroupId = {groupcontrol::kHello, 0x02, 0x03, 0x41, 0x00};
    const struct {
        const char* name;
        uint64_t kind;
        Bytes message;
    } cases[] = {
        {"no group ID", 28, noGroupId},
        {"first byte not a hello", 28, notHello},
        {"one byte", 28, {groupcontrol::kHello}},
        {"a group not joined", 28, wrongGroup},
        {"kind 19", 19, wrongGroup},
        {"kind 22", 22, wrongGroup},
        {"kind 27", 27, wrongGroup},
    };
    for (const auto& c : cases) {
        Member member;
        FakeNet net(2, 5);
        member.group = net.node(0).instance->joinGroup(kGroupId.data(), 2, nullptr, 0, &member, nullptr);
        ASSERT_NE(member.group, nullptr);
        SendFlow* flow = openGroupFlow(net, c.kind, c.message);
        ASSERT_NE(flow, nullptr) << c.name;
        EXPECT_TRUE(net.runUntil([&] { return !net.node(1).exceptions.empty(); }, 60000)) << c.name;
        EXPECT_TRUE(net.node(0).recvFlows.empty()) << c.name;
        EXPECT_EQ(member.group->neighborCount(), 0u) << c.name;
        flow->release();
    }
}

TEST(GroupTest, ASecondControlFlowFromTheSamePeerIsNotTakenAndWhatItCarriesGoesNowhere) {
    Member member;
    FakeNet net(2, 5);
    member.group = net.node(0).instance->joinGroup(kGroupId.data(), 2, nullptr, 0, &member, nullptr);
    ASSERT_NE(member.group, nullptr);
    groupcontrol::Hello hello;
    hello.groupId = kGroupId;
    const Bytes helloBytes = groupcontrol::encodeHello(hello);
    SendFlow* first = openGroupFlow(net, 28, helloBytes);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(net.runUntil([&] { return member.group->neighborCount() == 1; }, 60000));
    SendFlow* second = openGroupFlow(net, 28, helloBytes);
    ASSERT_NE(second, nullptr);
    net.runFor(2000);
    // Control messages on the flow the neighbour did not take have no neighbour to go to: they
    // are dropped (under the sanitizers a call on the missing neighbour fails the test).
    const uint8_t completion[] = {groupcontrol::kHelloCompletion};
    ASSERT_TRUE(second->write(completion, 1, nullptr));
    ASSERT_TRUE(second->write(completion, 1, nullptr));
    net.runFor(5000);
    EXPECT_FALSE(member.group->isClosed());
    first->release();
    second->release();
}

TEST(GroupTest, AMemberThatNeverAnswersIsBackedOffLongerEachTime) {
    Member member;
    FakeNet net(2, 9);
    FakeNet::Link down;
    down.down = true;
    net.setAllLinks(down);
    member.group = net.node(0).instance->joinGroup(kGroupId.data(), 2, nullptr, 0, &member, nullptr);
    const Bytes peer = net.node(1).epd();
    for (const uint64_t expected : {128u, 256u, 512u, 900u, 900u}) {
        ASSERT_TRUE(member.group->addPeer(peer, {addressOf(net.node(1))}, 0));
        ASSERT_NE(member.group->neighborFor(peer), nullptr);
        // The neighbour gives up two minutes after its control flow opened.
        ASSERT_TRUE(net.runUntil([&] { return member.group->neighborFor(peer) == nullptr; }, 130000));
        const GroupPeerRecord* record = member.group->peerRecord(peer, false);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->backoffLength, expected);
        EXPECT_EQ(record->backoffStart, net.node(0).instance->seconds());
    }
}

TEST(GroupTest, TwentyMembersConvergeAndKeepPostingWhenOneLeaves) {
    GroupFixture fixture(20, lossyLink());
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 600000));
    Bytes first(500, 0x11);
    postReachesAllOnce(fixture, 7, first);

    fixture.members[12].group->close();
    const UInt256 gone = fixture.members[12].group->groupAddress();
    auto forgotten = [&] {
        for (const Member& member : fixture.members) {
            if (member.group->isClosed()) continue;
            for (const GroupNeighbor* neighbor : member.group->ring()) {
                if (neighbor->groupAddress().equals(gone)) return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(fixture.net.runUntil([&] { return forgotten() && fixture.converged(); }, 600000));
    Bytes second(40, 0x22);
    postReachesAllOnce(fixture, 2, second);
}

TEST(GroupTest, ANeighbourReportingMoreMembersThanTheTableHoldsIsDropped) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    RtmfpGroup* group = fixture.members[0].group;
    GroupNeighbor* neighbor = group->ring()[0];
    groupcontrol::Membership flood;
    for (uint32_t i = 0; i < RtmfpGroup::kMaxPeers + 10; ++i) {
        groupcontrol::Member member;
        member.peerId = {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x77};
        flood.members.push_back(member);
    }
    const std::optional<Bytes> message = groupcontrol::encodeMembership(flood);
    ASSERT_TRUE(message.has_value());
    neighbor->retain();
    neighbor->onControlMessage(message->data(), static_cast<uint32_t>(message->size()));
    EXPECT_TRUE(neighbor->isClosed());
    EXPECT_EQ(group->peerCount(), RtmfpGroup::kMaxPeers);
    EXPECT_EQ(group->neighborCount(), 0u);
    neighbor->release();
}

TEST(GroupTest, ANeighbourAnnouncingMorePostsThanTheTableHoldsIsDropped) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    RtmfpGroup* group = fixture.members[0].group;
    GroupNeighbor* neighbor = group->ring()[0];
    std::vector<PostingMessage::Id> ids;
    for (uint32_t i = 0; i < RtmfpGroup::kMaxMessages + 10; ++i) {
        ids.push_back(
            {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x77, 1, 2, 3, 4});
    }
    const Bytes flood = PostingMessage::encode(PostingMessage::kAnnounce, ids);
    neighbor->retain();
    neighbor->onPostingControl(flood.data(), static_cast<uint32_t>(flood.size()));
    EXPECT_TRUE(neighbor->isClosed());
    EXPECT_EQ(group->messageCount(), RtmfpGroup::kMaxMessages);
    neighbor->release();
    // A full table takes no own post either, until the announced ones expire.
    const Bytes message(100, 0x05);
    EXPECT_FALSE(group->post(message.data(), 100, false));
    fixture.net.runFor(RtmfpGroup::kMessageLifetime + 1000);
    EXPECT_EQ(group->messageCount(), 0u);
    EXPECT_TRUE(group->post(message.data(), 100, false));
}

TEST(GroupTest, SendingToNeighboursReachesTheSuccessorThePredecessorOrTheWholeRing) {
    GroupFixture fixture(8, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    RtmfpGroup* sender = fixture.members[5].group;
    auto memberAt = [&](const UInt256& address) -> Member& {
        for (Member& member : fixture.members) {
            if (member.group->groupAddress().equals(address)) return member;
        }
        return fixture.members[5];
    };
    for (const int32_t mode : {0, 1, 2}) {
        const Bytes message = {'n', static_cast<uint8_t>(mode)};
        ASSERT_EQ(sender->sendToNeighbors(mode, message.data(), 2, nullptr), 0);
        std::vector<const Member*> expected;
        if (mode == 0) expected.push_back(&memberAt(sender->ring().front()->groupAddress()));
        if (mode == 1) expected.push_back(&memberAt(sender->ring().back()->groupAddress()));
        if (mode == 2) {
            for (const GroupNeighbor* neighbor : sender->ring())
                expected.push_back(&memberAt(neighbor->groupAddress()));
        }
        auto got = [&](const Member& member) {
            return std::count_if(member.routed.begin(), member.routed.end(),
                                 [&](const auto& r) { return !r.first && r.second == message; });
        };
        ASSERT_TRUE(fixture.net.runUntil(
            [&] {
                return std::all_of(expected.begin(), expected.end(), [&](const Member* m) { return got(*m) == 1; });
            },
            10000))
            << "mode " << mode;
        fixture.net.runFor(2000);
        for (const Member& member : fixture.members) {
            const bool wanted = std::find(expected.begin(), expected.end(), &member) != expected.end();
            EXPECT_EQ(got(member), wanted ? 1 : 0) << "mode " << mode;
        }
    }
    // Alone, nothing to send to; to the own address, delivered here.
    Member alone;
    FakeNet net(1, 4);
    alone.group = net.node(0).instance->joinGroup(kGroupId.data(), 2, nullptr, 0, &alone, nullptr);
    const uint8_t byte = 1;
    EXPECT_EQ(alone.group->sendToNeighbors(2, &byte, 1, nullptr), -1);
    UInt256 from, to;
    from.setZero();
    to.setMax();
    EXPECT_EQ(alone.group->sendToNearest(alone.group->groupAddress(), from, to, &byte, 1, nullptr), 1);
    ASSERT_EQ(alone.routed.size(), 1u);
    EXPECT_TRUE(alone.routed[0].first);
    // Closed: nothing is sent or posted.
    alone.group->retain();
    alone.held = true;
    alone.group->close();
    EXPECT_EQ(alone.group->sendToNearest(alone.group->groupAddress(), from, to, &byte, 1, nullptr), -2);
    EXPECT_EQ(alone.group->sendToNeighbors(0, &byte, 1, nullptr), -2);
    EXPECT_FALSE(alone.group->post(&byte, 1, false));
    EXPECT_EQ(net.node(0).instance->groupManager()->groupCount(), 0u);
}

TEST(GroupTest, PostsAreKeptFiveMinutesAndUnforwardedPostsStayHere) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    Member& poster = fixture.members[0];
    const Member& other = fixture.members[1];
    const Bytes quiet(100, 0x01);
    ASSERT_TRUE(poster.group->post(quiet.data(), 100, true));
    fixture.net.runFor(30000);
    EXPECT_EQ(other.posts.count(quiet), 0u);

    const Bytes message(100, 0x02);
    ASSERT_TRUE(poster.group->post(message.data(), 100, false));
    ASSERT_TRUE(fixture.net.runUntil([&] { return other.posts.count(message) != 0; }, 30000));
    // Within the five minutes the same post is known on both sides; after them it is new again.
    ASSERT_TRUE(poster.group->post(message.data(), 100, false));
    fixture.net.runFor(30000);
    EXPECT_EQ(other.posts.at(message), 1);
    fixture.net.runFor(RtmfpGroup::kMessageLifetime);
    ASSERT_TRUE(poster.group->post(message.data(), 100, false));
    ASSERT_TRUE(fixture.net.runUntil([&] { return other.posts.at(message) == 2; }, 30000));
}

TEST(GroupTest, AFailedRoutingFlowClosesItsNeighbour) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    GroupNeighbor* neighbor = fixture.members[0].group->ring()[0];
    neighbor->retain();
    const uint8_t byte = 1;
    ASSERT_TRUE(neighbor->sendRouted(&byte, 1, nullptr));
    ASSERT_NE(neighbor->routingFlow(), nullptr);
    fixture.net.node(0).instance->groupManager()->OnSendFlowException(neighbor->routingFlow(), neighbor, 0);
    EXPECT_TRUE(neighbor->isClosed());
    EXPECT_EQ(neighbor->routingFlow(), nullptr);
    neighbor->release();
}

TEST(GroupTest, APostRequestLostOnTheWireIsRetransmittedNotLeftToTheRequestTimeout) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    const Bytes message(100, 0x06);
    ASSERT_TRUE(fixture.members[1].group->post(message.data(), 100, true));  // kept there, not offered
    PostingMessage::Id id;
    ASSERT_TRUE(PostingMessage::messageId(message.data(), 100, &id));
    RtmfpGroup* group = fixture.members[0].group;
    const Bytes announce = PostingMessage::encode(PostingMessage::kAnnounce, {id});
    fixture.net.link(0, 1).down = true;
    group->ring()[0]->onPostingControl(announce.data(), static_cast<uint32_t>(announce.size()));
    const GroupMessageRecord* record = group->messageRecord(id, false);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(fixture.net.runUntil([&] { return record->requestedFrom.has_value(); }, 2000));
    fixture.net.runFor(100);
    fixture.net.link(0, 1).down = false;
    // Well within the request timeout (RTO + 10 s) that would ask again.
    EXPECT_TRUE(fixture.net.runUntil([&] { return fixture.members[0].posts.count(message) != 0; }, 5000));
}

TEST(GroupTest, APostAskedOfANeighbourThatLeavesIsAskedOfTheNextHolderAtOnce) {
    GroupFixture fixture(3, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    RtmfpGroup* group = fixture.members[0].group;
    ASSERT_EQ(group->ring().size(), 2u);
    GroupNeighbor* first = group->ring()[0];
    GroupNeighbor* second = group->ring()[1];
    const PostingMessage::Id id = {9, 8, 7, 6, 5, 4, 3, 2};
    const Bytes announce = PostingMessage::encode(PostingMessage::kAnnounce, {id});
    first->onPostingControl(announce.data(), static_cast<uint32_t>(announce.size()));
    second->onPostingControl(announce.data(), static_cast<uint32_t>(announce.size()));
    const GroupMessageRecord* record = group->messageRecord(id, false);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(fixture.net.runUntil([&] { return record->requestedFrom.has_value(); }, 2000));
    GroupNeighbor* asked = *record->requestedFrom == first->peerId() ? first : second;
    const Bytes other = (asked == first ? second : first)->peerId();
    asked->retain();
    asked->close();
    ASSERT_TRUE(record->requestedFrom.has_value());
    EXPECT_EQ(*record->requestedFrom, other);
    asked->release();
}

TEST(GroupTest, AMembershipListNamingManyAddressesStartsFewHandshakes) {
    GroupFixture fixture(2, FakeNet::Link{});
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 120000));
    RtmfpGroup* group = fixture.members[0].group;
    GroupNeighbor* neighbor = group->ring()[0];
    // 2,000 members that do not exist: half list one victim's address among theirs, half eight
    // addresses of their own.
    auto address = [](uint32_t ip, uint16_t port) {
        groupcontrol::Address out;
        auto* in = reinterpret_cast<sockaddr_in*>(&out.address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(ip);
        out.origin = 1;
        return out;
    };
    const std::string victim = "192.0.2.99:1935";
    groupcontrol::Membership list;
    for (uint32_t i = 0; i < 2000; ++i) {
        groupcontrol::Member member;
        for (int b = 0; b < 32; ++b)
            member.peerId.push_back(static_cast<uint8_t>((i * 2654435761u) >> (b % 4 * 8)) ^ b);
        member.listedAddresses = true;
        if (i % 2 == 0) member.addresses.push_back(address(0xc0000263u, 1935));
        for (uint32_t k = 0; member.addresses.size() < groupcontrol::kMaxAddresses; ++k) {
            member.addresses.push_back(address(0xc6336400u + i % 250, static_cast<uint16_t>(2000 + 8 * (i / 250) + k)));
        }
        list.members.push_back(member);
    }
    const std::optional<Bytes> message = groupcontrol::encodeMembership(list);
    ASSERT_TRUE(message.has_value());
    const size_t mark = fixture.net.datagrams().size();
    neighbor->onControlMessage(message->data(), static_cast<uint32_t>(message->size()));
    ASSERT_FALSE(neighbor->isClosed());

    // Over two minutes, handshakes go to few of them at a time.
    size_t mostDialing = 0;
    fixture.net.runUntil(
        [&] {
            mostDialing = std::max(mostDialing, group->dialingCount());
            return false;
        },
        120000);
    size_t toVictim = 0, toStrangers = 0;
    for (size_t i = mark; i < fixture.net.datagrams().size(); ++i) {
        const FakeNet::Datagram& d = fixture.net.datagrams()[i];
        if (d.from != 0 || d.to >= 0) continue;
        ++toStrangers;
        toVictim += d.target == victim ? 1 : 0;
    }
    // A dialled address hears at most 13 IHellos in two minutes (rounds 1.5 s apart, growing);
    // twice that leaves room for neighbours that gave up and were replaced. Unbounded, the list
    // drew some 6,000 datagrams, 400 of them to the victim.
    constexpr size_t kHellosPerAddress = 13;
    EXPECT_LE(mostDialing, RtmfpGroup::kMaxDialing);
    EXPECT_GT(toStrangers, 0u);
    EXPECT_LE(toStrangers, 2 * RtmfpGroup::kMaxDialing * groupcontrol::kMaxAddresses * kHellosPerAddress);
    EXPECT_LE(toVictim, 2 * RtmfpGroup::kMaxDialingPerAddress * kHellosPerAddress);
    // The real member stays a neighbour.
    EXPECT_EQ(group->neighborCount(), 1u);
}
