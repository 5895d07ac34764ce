#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "rtmfp/MulticastStreamFactory.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/GroupFixture.h"

namespace {
using namespace grouptest;

// One member alone in its group: streams made here meet no neighbour.
struct Alone {
    Alone() : net(1, 3) {
        member.group = net.node(0).instance->joinGroup(kGroupId.data(), static_cast<uint32_t>(kGroupId.size()), nullptr,
                                                       0, &member, nullptr);
        member.group->retain();
        member.held = true;
    }
    Member member;
    FakeNet net;
};

Bytes fragmentMessage(uint8_t flags, uint64_t number, uint64_t following, const Bytes& payload) {
    Bytes out;
    MulticastFragmentMessage::append(flags, number, following, payload.data(), static_cast<uint32_t>(payload.size()),
                                     &out);
    return out;
}

// The option types of a stream's metadata, in order.
std::vector<uint64_t> optionTypes(const Bytes& metadata) {
    std::vector<uint64_t> types;
    EXPECT_EQ(metadata.at(0), MulticastStream::kMetadataByte);
    parseOptionList(
        metadata.data() + 1, metadata.data() + metadata.size(),
        [](uint64_t type, const uint8_t*, uint32_t, void* raw) {
            static_cast<std::vector<uint64_t>*>(raw)->push_back(type);
            return true;
        },
        &types, nullptr);
    return types;
}

Bytes option(uint64_t type, uint64_t value) {
    RtmfpBuffer vlu, out;
    appendVlu(value, &vlu);
    appendOption(type, vlu.data(), vlu.length(), &out);
    return Bytes(out.data(), out.data() + out.length());
}

// A stream factory whose stream context is the stream's name (a Bytes); it refuses names that
// begin with '!' both ways and keeps the keys it gave out.
class NamedStreams : public MulticastStreamFactory {
public:
    bool copyOut(const void* context, uint8_t** bytes, uint32_t* length) override {
        const auto* name = static_cast<const Bytes*>(context);
        *bytes = nullptr;
        *length = 0;
        if (name == nullptr || name->empty()) return true;
        if (name->front() == '!') return false;
        *bytes = static_cast<uint8_t*>(RtmfpAllocZeroed(name->size()));
        std::copy(name->begin(), name->end(), *bytes);
        *length = static_cast<uint32_t>(name->size());
        return true;
    }
    bool makeBuffer(const uint8_t* bytes, uint32_t length, uint64_t* key) override {
        if (length != 0 && bytes[0] == '!') return false;
        names.emplace_back(bytes, bytes + length);
        *key = names.size();
        live.push_back(*key);
        return true;
    }
    void releaseBuffer(uint64_t key) override { std::erase(live, key); }
    std::vector<Bytes> names;
    std::vector<uint64_t> live;
};

// The group publishes named streams through a NamedStreams factory.
MulticastPublisher* publishNamed(RtmfpGroup* group, const Bytes& name) {
    if (dynamic_cast<NamedStreams*>(group->streamFactory()) == nullptr) {
        auto* factory = new NamedStreams();
        group->setStreamFactory(factory);
        factory->release();
    }
    return group->publishStream(&name);
}

// The message a stream test publishes as number k: its index first, then a size that varies.
Bytes numbered(uint32_t k) {
    Bytes message(4 + (k * 397) % 3500);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(k * 31 + i);
    message[0] = static_cast<uint8_t>(k >> 24), message[1] = static_cast<uint8_t>(k >> 16);
    message[2] = static_cast<uint8_t>(k >> 8), message[3] = static_cast<uint8_t>(k);
    return message;
}

// A subscriber in the publisher's group that has read the publisher's metadata; null when it did not.
MulticastSubscriber* subscriberOf(MulticastPublisher* publisher) {
    const Bytes metadata = *publisher->streamMetadata();
    auto* subscriber = new MulticastSubscriber(publisher->group());
    if (subscriber->onStreamMetadata(metadata.data(), static_cast<uint32_t>(metadata.size()))) return subscriber;
    subscriber->release();
    return nullptr;
}

uint32_t indexOf(const Bytes& message) {
    return static_cast<uint32_t>(message[0]) << 24 | static_cast<uint32_t>(message[1]) << 16 |
           static_cast<uint32_t>(message[2]) << 8 | message[3];
}
}  // namespace

TEST(MulticastStreamTest, MessagesAreCutIntoFragmentsOfAtMost1024BytesAndCloseMarksTheEndOnce) {
    Alone alone;
    const Bytes name = {'c', 'a', 'm'};
    MulticastPublisher* publisher = publishNamed(alone.member.group, name);
    ASSERT_NE(publisher, nullptr);
    publisher->retain();
    ASSERT_TRUE(publisher->start());
    struct Case {
        uint32_t length;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {0, {0}}, {1024, {1024}}, {1025, {512, 513}}, {2500, {833, 833, 834}}, {4096, {1024, 1024, 1024, 1024}}};
    uint64_t number = 1;
    for (const Case& c : cases) {
        const Bytes message(c.length, 0x42);
        ASSERT_TRUE(publisher->write(message.data(), c.length)) << c.length;
        for (size_t i = 0; i < c.sizes.size(); ++i, ++number) {
            const MulticastFragmentRecord* record = publisher->fragmentRecord(number, false);
            ASSERT_NE(record, nullptr) << c.length << " fragment " << i;
            EXPECT_EQ(record->payload().size(), c.sizes[i]) << c.length << " fragment " << i;
            const uint8_t flags = static_cast<uint8_t>((i == 0 ? 0x20 : 0) | (i + 1 < c.sizes.size() ? 0x10 : 0));
            EXPECT_EQ(record->flags(), flags) << c.length << " fragment " << i;
            EXPECT_EQ(record->following(), c.sizes.size() - 1 - i);
        }
    }
    EXPECT_EQ(publisher->nextFragmentNumber(), number);
    EXPECT_FALSE(publisher->write(nullptr, 5));

    // A heartbeat mark follows a quiet period.
    publisher->setHeartbeat(500, 1);
    alone.net.runFor(700);
    ASSERT_GT(publisher->nextFragmentNumber(), number);
    const MulticastFragmentRecord* heartbeat = publisher->fragmentRecord(number, false);
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_EQ(heartbeat->flags(), 0x22);
    EXPECT_TRUE(heartbeat->payload().empty());
    publisher->setHeartbeat(0, 1);
    number = publisher->nextFragmentNumber();

    EXPECT_EQ(alone.member.group->streamCount(), 1u);
    publisher->close();
    EXPECT_EQ(publisher->nextFragmentNumber(), number + 1);
    publisher->close();
    EXPECT_EQ(publisher->nextFragmentNumber(), number + 1);
    EXPECT_FALSE(publisher->write(name.data(), 3));
    EXPECT_EQ(alone.member.group->streamCount(), 0u);
    publisher->release();
}

TEST(MulticastStreamTest, MetadataCarryTheSettingsAndTheSubscriberBoundsThem) {
    Alone alone;
    MulticastPublisher* publisher = alone.member.group->publishStream(nullptr);
    ASSERT_NE(publisher, nullptr);
    publisher->setAvailabilitySendToAll(true);
    publisher->setLivenessTimeout(300000);
    publisher->setWindowDuration(10);
    EXPECT_EQ(publisher->windowDuration(), 40u);
    publisher->setWindowDuration(8000);
    ASSERT_TRUE(publisher->start());
    const Bytes metadata = *publisher->streamMetadata();
    EXPECT_EQ(optionTypes(metadata), (std::vector<uint64_t>{1, 2, 6, 3, 4, 5, 7}));
    // Frozen once started.
    publisher->setStreamName(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(*publisher->streamMetadata(), metadata);

    auto* subscriber = new MulticastSubscriber(alone.member.group);
    ASSERT_TRUE(subscriber->onStreamMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
    EXPECT_EQ(subscriber->streamId(), publisher->streamId());
    EXPECT_EQ(subscriber->pushNeighborLimit(), 4u);
    EXPECT_TRUE(subscriber->availabilitySendToAll());
    EXPECT_EQ(subscriber->livenessTimeout(), 300000u);
    EXPECT_EQ(subscriber->windowDuration(), 8000u);
    subscriber->release();

    Bytes id(32, 7);
    RtmfpBuffer idOption;
    appendOption(1, id.data(), 32, &idOption);
    const Bytes idBytes(idOption.data(), idOption.data() + idOption.length());
    struct Case {
        const char* what;
        Bytes metadata;
        bool accepted;
        uint32_t window;
        uint32_t liveness;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out = {0x21};
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    Bytes wrongFirst = join({idBytes});
    wrongFirst[0] = 0x20;
    Bytes overrun = join({idBytes, option(3, 100)});
    overrun.pop_back();
    const Case table[] = {
        {"capped liveness, raised window", join({idBytes, option(3, 10), option(4, 900000)}), true, 40, 450000},
        {"no stream id", join({option(3, 1000)}), false, 1000, 120000},
        {"second stream id", join({idBytes, idBytes}), false, 8000, 120000},
        {"not 0x21 first", wrongFirst, false, 8000, 120000},
        {"option past the end", overrun, false, 8000, 120000},
        {"unknown options ignored", join({idBytes, option(9, 5)}), true, 8000, 120000},
    };
    for (const Case& c : table) {
        auto* probe = new MulticastSubscriber(alone.member.group);
        EXPECT_EQ(probe->onStreamMetadata(c.metadata.data(), static_cast<uint32_t>(c.metadata.size())), c.accepted)
            << c.what;
        if (c.accepted) {
            EXPECT_EQ(probe->windowDuration(), c.window) << c.what;
            EXPECT_EQ(probe->livenessTimeout(), c.liveness) << c.what;
        }
        probe->close();
        probe->release();
    }
    publisher->close();
}

// The owner's factory names what a publisher announces and what an announced stream is to it.
TEST(MulticastStreamTest, TheOwnersStreamFactoryNamesPublishedAndAnnouncedStreams) {
    Alone alone;
    RtmfpGroup* group = alone.member.group;
    EXPECT_FALSE(group->setStreamFactory(nullptr));
    // The test keeps its own reference: the factory is swapped out and back below.
    auto* factory = new NamedStreams();
    ASSERT_TRUE(group->setStreamFactory(factory));
    const Bytes refused = {'!', 'x'};
    EXPECT_EQ(group->publishStream(&refused), nullptr);
    EXPECT_EQ(group->streamCount(), 0u);

    const Bytes name = {'c', 'a', 'm'};
    MulticastPublisher* publisher = group->publishStream(&name);
    ASSERT_NE(publisher, nullptr);
    ASSERT_TRUE(publisher->start());
    const Bytes metadata = *publisher->streamMetadata();
    // Announced elsewhere: the owner metadata reach the factory, which keys the stream until it goes.
    auto* subscriber = new MulticastSubscriber(group);
    ASSERT_TRUE(subscriber->onStreamMetadata(metadata.data(), static_cast<uint32_t>(metadata.size())));
    ASSERT_EQ(factory->names.size(), 1u);
    EXPECT_EQ(factory->names[0], name);
    EXPECT_EQ(factory->live, (std::vector<uint64_t>{1}));
    subscriber->close();
    subscriber->release();
    EXPECT_TRUE(factory->live.empty());

    // A name the factory refuses makes the announcement invalid.
    const Bytes other = {'!', 'n', 'o'};
    ASSERT_TRUE(group->setStreamFactory(new MulticastStreamFactory()));
    group->streamFactory()->release();
    MulticastPublisher* unnamed = group->publishStream(&other);
    ASSERT_NE(unnamed, nullptr);
    unnamed->setStreamName(other.data(), static_cast<uint32_t>(other.size()));
    ASSERT_TRUE(unnamed->start());
    ASSERT_TRUE(group->setStreamFactory(factory));
    const Bytes refusedMetadata = *unnamed->streamMetadata();
    auto* probe = new MulticastSubscriber(group);
    EXPECT_FALSE(probe->onStreamMetadata(refusedMetadata.data(), static_cast<uint32_t>(refusedMetadata.size())));
    probe->close();
    probe->release();
    unnamed->close();
    publisher->close();
    factory->release();
}

TEST(MulticastStreamTest, TheSubscriberReassemblesSkipsBrokenMessagesAndEndsAtTheMark) {
    Alone alone;
    MulticastPublisher* publisher = alone.member.group->publishStream(nullptr);
    ASSERT_TRUE(publisher->start());
    MulticastSubscriber* subscriber = subscriberOf(publisher);
    ASSERT_NE(subscriber, nullptr);
    EXPECT_EQ(subscriber->onFragmentMessage(fragmentMessage(0x20, 1, 0, {1}).data(), 3), -1);  // not started
    ASSERT_TRUE(subscriber->start(&alone.member, 0));
    EXPECT_FALSE(subscriber->start(&alone.member, 0));
    auto feed = [&](uint8_t flags, uint64_t number, uint64_t following, const Bytes& payload) {
        const Bytes message = fragmentMessage(flags, number, following, payload);
        return subscriber->onFragmentMessage(message.data(), static_cast<uint32_t>(message.size()));
    };
    // The first fragment held is where delivery starts; 12 waits for 11, then both go in order.
    // 14 (the middle of a message whose start 13 never comes) waits until 13 is given up; then 14
    // and 15 go as a whole and 16 follows.
    EXPECT_EQ(feed(0x30, 10, 1, {1, 2}), 0);
    EXPECT_EQ(feed(0x20, 12, 0, {6}), 0);
    EXPECT_TRUE(alone.member.streamMessages.empty());
    EXPECT_EQ(feed(0x00, 9, 0, {0}), -1);  // before the start
    EXPECT_EQ(feed(0x00, 11, 0, {3, 4}), 0);
    ASSERT_EQ(alone.member.streamMessages.size(), 2u);
    EXPECT_EQ(alone.member.streamMessages[0].bytes, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(alone.member.streamMessages[0].first, 10u);
    EXPECT_EQ(alone.member.streamMessages[0].count, 2u);
    EXPECT_EQ(alone.member.streamMessages[1].bytes, Bytes{6});
    EXPECT_EQ(feed(0x00, 11, 0, {3, 4}), 1);  // a duplicate
    EXPECT_EQ(feed(0x22, 17, 0, {}), 0);      // heartbeat filler: consumed, never delivered
    EXPECT_EQ(feed(0x10, 14, 1, {8}), 0);
    EXPECT_EQ(feed(0x00, 15, 0, {9}), 0);
    EXPECT_EQ(feed(0x20, 16, 0, {7}), 0);
    EXPECT_EQ(alone.member.streamMessages.size(), 2u);
    // The window passes the missing start.
    alone.net.runFor(subscriber->windowDuration() + 200);
    ASSERT_EQ(alone.member.streamMessages.size(), 3u);
    EXPECT_EQ(alone.member.streamMessages[2].bytes, Bytes{7});
    EXPECT_EQ(subscriber->nextExpected(), 18u);
    EXPECT_EQ(feed(0x21, 18, 0, {}), 0);
    EXPECT_TRUE(subscriber->isEnded());
    EXPECT_EQ(alone.member.streamMessages.size(), 3u);
    EXPECT_EQ(alone.member.streamEnds, 1);
    EXPECT_FALSE(alone.member.finalEnd);
    subscriber->end();
    subscriber->release();
    publisher->close();
}

TEST(MulticastStreamTest, AvailabilityBeforeTheFirstFragmentJoinsAtTheNewestOffered) {
    Alone alone;
    MulticastPublisher* publisher = alone.member.group->publishStream(nullptr);
    ASSERT_TRUE(publisher->start());
    MulticastSubscriber* subscriber = subscriberOf(publisher);
    ASSERT_NE(subscriber, nullptr);
    ASSERT_TRUE(subscriber->start(&alone.member, 0));
    subscriber->onFragmentAvailable(20);
    EXPECT_EQ(subscriber->nextExpected(), 20u);
    const Bytes older = fragmentMessage(0x20, 19, 0, {1});
    EXPECT_EQ(subscriber->onFragmentMessage(older.data(), static_cast<uint32_t>(older.size())), -1);
    const Bytes newest = fragmentMessage(0x20, 20, 0, {2});
    EXPECT_EQ(subscriber->onFragmentMessage(newest.data(), static_cast<uint32_t>(newest.size())), 0);
    ASSERT_EQ(alone.member.streamMessages.size(), 1u);
    EXPECT_EQ(alone.member.streamMessages[0].first, 20u);
    // Joined once: a later offer does not move the start again.
    subscriber->onFragmentAvailable(30);
    EXPECT_EQ(subscriber->nextExpected(), 21u);
    subscriber->end();
    subscriber->release();
    publisher->close();
}

TEST(MulticastStreamTest, ASilentStreamEndsAfterItsLivenessLimit) {
    Alone alone;
    MulticastPublisher* publisher = alone.member.group->publishStream(nullptr);
    publisher->setLivenessTimeout(5000);
    ASSERT_TRUE(publisher->start());
    MulticastSubscriber* subscriber = subscriberOf(publisher);
    ASSERT_NE(subscriber, nullptr);
    ASSERT_TRUE(subscriber->start(&alone.member, 1));
    subscriber->armLiveness();
    const Bytes message = fragmentMessage(0x20, 1, 0, {5});
    alone.net.runFor(3000);
    EXPECT_EQ(subscriber->onFragmentMessage(message.data(), static_cast<uint32_t>(message.size())), 0);
    alone.net.runFor(4000);  // the fragment moved the limit on
    EXPECT_FALSE(subscriber->isEnded());
    alone.net.runFor(2000);
    EXPECT_TRUE(subscriber->isEnded());
    EXPECT_TRUE(subscriber->isClosed());
    EXPECT_TRUE(alone.member.finalEnd);
    subscriber->release();
    publisher->close();
}

namespace {
// Publishes count numbered messages from one member, one every 100 ms, and closes the stream.
// Every other member that plays it must get, from where it joined, at least the share of the
// messages, each at most once, in order and unaltered, and the end of the stream. Fragments are
// sent without retransmission: where the network loses some, a message whose fragments no
// neighbour could supply within the window is passed over.
void streamReachesEveryone(GroupFixture& fixture, size_t publisherIndex, uint32_t count, double share,
                           const std::function<void(uint32_t)>& during = {}) {
    const Bytes name = {'l', 'i', 'v', 'e'};
    MulticastPublisher* publisher = publishNamed(fixture.members[publisherIndex].group, name);
    ASSERT_NE(publisher, nullptr);
    std::unique_ptr<MulticastPublisher, void (*)(MulticastPublisher*)> held(
        publisher, [](MulticastPublisher* p) { p->release(); });
    publisher->retain();
    ASSERT_TRUE(publisher->start());
    for (uint32_t k = 0; k < count; ++k) {
        const Bytes message = numbered(k);
        ASSERT_TRUE(publisher->write(message.data(), static_cast<uint32_t>(message.size())));
        fixture.net.runFor(100);
        if (during) during(k);
    }
    // The last fragments are fetched within the window while the publisher still serves them;
    // its close ends the stream everywhere.
    fixture.net.runFor(publisher->windowDuration());
    publisher->close();
    auto ended = [&] {
        for (size_t i = 0; i < fixture.members.size(); ++i) {
            if (i != publisherIndex && !fixture.members[i].group->isClosed() && fixture.members[i].streamEnds == 0)
                return false;
        }
        return true;
    };
    // An end mark that no neighbour had pushed to it before the publisher went ends the stream
    // by its liveness limit instead.
    ASSERT_TRUE(fixture.net.runUntil(ended, 200000));
    for (size_t i = 0; i < fixture.members.size(); ++i) {
        const Member& member = fixture.members[i];
        if (i == publisherIndex || member.group->isClosed()) continue;
        ASSERT_FALSE(member.streamMessages.empty()) << "member " << i;
        const uint32_t first = indexOf(member.streamMessages.front().bytes);
        EXPECT_LT(first, 50u) << "member " << i << " joined late";
        int64_t previous = -1;
        for (const Member::StreamMessage& message : member.streamMessages) {
            const uint32_t k = indexOf(message.bytes);
            EXPECT_GT(static_cast<int64_t>(k), previous) << "member " << i << ": out of order or twice";
            EXPECT_EQ(message.bytes, numbered(k)) << "member " << i << " message " << k;
            previous = k;
        }
        EXPECT_GE(static_cast<double>(member.streamMessages.size()), share * (count - first))
            << "member " << i << " missed messages";
        if (share == 1.0) EXPECT_FALSE(member.finalEnd) << "member " << i;
    }
}

uint64_t servedByMembers(const GroupFixture& fixture, size_t publisherIndex) {
    uint64_t served = 0;
    for (size_t i = 0; i < fixture.members.size(); ++i) {
        if (i == publisherIndex) continue;
        const MulticastSubscriber* stream = fixture.members[i].stream;
        if (stream != nullptr) served += stream->requestedByPeers().fragments + stream->pushedToPeers().fragments;
    }
    return served;
}
}  // namespace

TEST(MulticastStreamTest, EightMembersEachGetTheWholeStreamPartlyFromNeighbours) {
    FakeNet::Link slow;
    slow.delay = 50;
    GroupFixture fixture(8, slow);
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    streamReachesEveryone(fixture, 2, 150, 1.0);
    EXPECT_GT(servedByMembers(fixture, 2), 0u);
}

// A run of the simulation depends on its seed only: the same lossy stream, once on a fresh heap
// and once on a heap full of holes, puts the very same datagrams on the wire.
TEST(MulticastStreamTest, TheSameRunGivesTheSameDatagramsWhereverTheHeapPutsItsObjects) {
    auto run = [](bool fragmentHeap) {
        // Blocks of the library's object sizes, freed in address order: the allocator hands
        // them back newest first, so later objects lie below earlier ones.
        std::vector<std::unique_ptr<uint8_t[]>> holes;
        if (fragmentHeap) {
            for (size_t i = 0; i < 20000; ++i) holes.emplace_back(new uint8_t[16 + (i * 8) % 1024]);
            for (auto& hole : holes) hole.reset();
        }
        GroupFixture fixture(6, lossyLink());
        EXPECT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
        streamReachesEveryone(fixture, 1, 40, 0.8);
        std::vector<std::tuple<uint32_t, uint32_t, int, int, bool, Bytes>> wire;
        for (const FakeNet::Datagram& d : fixture.net.datagrams())
            wire.emplace_back(d.sent, d.arrives, d.from, d.to, d.dropped, d.bytes);
        return wire;
    };
    const auto first = run(false);
    const auto second = run(true);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(first[i] == second[i]) << "datagram " << i;
}

TEST(MulticastStreamTest, EightMembersOnALossyNetworkGetNearlyAllTheStream) {
    GroupFixture fixture(8, lossyLink());
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
    streamReachesEveryone(fixture, 2, 150, 0.9);
    EXPECT_GT(servedByMembers(fixture, 2), 0u);
}

TEST(MulticastStreamTest, TwentyMembersKeepTheStreamWhenOneLeavesMidStream) {
    GroupFixture fixture(20, lossyLink());
    ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 600000));
    streamReachesEveryone(fixture, 5, 150, 0.9, [&](uint32_t k) {
        if (k == 70) fixture.members[11].group->close();
    });
    EXPECT_GT(servedByMembers(fixture, 5), 0u);
}

// Without pushing every fragment, the end mark too, is pulled after an announcement: the closing
// publisher stays to serve the mark until each neighbour holds it, and no longer than its window.
TEST(MulticastStreamTest, AClosingPublisherServesTheEndMarkUntilEveryNeighbourHoldsIt) {
    struct Case {
        const char* what;
        bool cutAfterClose;  // the publisher's links go down: nobody can pull the mark
        bool groupCloses;    // the publisher's group closes while it waits
    };
    for (const Case& c : {Case{"pulled by all", false, false}, Case{"nobody reachable", true, false},
                          Case{"group closes", false, true}}) {
        SCOPED_TRACE(c.what);
        GroupFixture fixture(3, FakeNet::Link{});
        ASSERT_TRUE(fixture.net.runUntil([&] { return fixture.converged(); }, 300000));
        const Bytes name = {'e', 'n', 'd'};
        MulticastPublisher* publisher = publishNamed(fixture.members[0].group, name);
        ASSERT_NE(publisher, nullptr);
        publisher->retain();
        publisher->setPushNeighborLimit(0);
        ASSERT_TRUE(publisher->start());
        for (uint32_t k = 0; k < 5; ++k) {
            const Bytes message = numbered(k);
            ASSERT_TRUE(publisher->write(message.data(), static_cast<uint32_t>(message.size())));
            fixture.net.runFor(100);
        }
        auto delivered = [&] {
            return fixture.members[1].streamMessages.size() == 5 && fixture.members[2].streamMessages.size() == 5;
        };
        ASSERT_TRUE(fixture.net.runUntil(delivered, 30000));
        if (c.cutAfterClose) {
            for (int peer = 1; peer < 3; ++peer) fixture.net.link(0, peer).down = fixture.net.link(peer, 0).down = true;
        }
        const uint32_t closedAt = fixture.net.now();
        const uint64_t mark = publisher->nextFragmentNumber();
        publisher->close();
        EXPECT_TRUE(publisher->isDraining());
        EXPECT_FALSE(publisher->write(name.data(), static_cast<uint32_t>(name.size())));
        if (c.groupCloses) {
            fixture.members[0].group->close();
            EXPECT_TRUE(publisher->isClosed());
        } else if (c.cutAfterClose) {
            fixture.net.runFor(publisher->windowDuration() - 200);
            EXPECT_FALSE(publisher->isClosed());
            ASSERT_TRUE(fixture.net.runUntil([&] { return publisher->isClosed(); }, 1000));
            EXPECT_EQ(fixture.members[1].streamEnds + fixture.members[2].streamEnds, 0);
        } else {
            auto ended = [&] { return fixture.members[1].streamEnds == 1 && fixture.members[2].streamEnds == 1; };
            ASSERT_TRUE(fixture.net.runUntil(ended, 30000));
            EXPECT_FALSE(fixture.members[1].finalEnd);
            EXPECT_FALSE(fixture.members[2].finalEnd);
            ASSERT_TRUE(fixture.net.runUntil([&] { return publisher->isClosed(); }, publisher->windowDuration()));
            EXPECT_LT(fixture.net.now() - closedAt, publisher->windowDuration());
        }
        EXPECT_FALSE(publisher->isDraining());
        publisher->close();  // once closed, closing again publishes nothing more
        EXPECT_EQ(publisher->nextFragmentNumber(), mark + 1);
        publisher->release();
    }
}
