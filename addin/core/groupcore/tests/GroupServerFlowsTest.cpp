#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/groupcore/GroupRegistry.h"
#include "core/groupcore/GroupServerFlows.h"
#include "core/groupcore/GroupspecJoin.h"
#include "core/groupcore/GroupspecText.h"
#include "rtmfp/FlowMetadata.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = std::vector<uint8_t>;
using namespace groupserver;

// Multicast on, the server channel, the name "a".
constexpr const char* kServerGroup = "G:0101010c020e6100";
constexpr int kServer = 0;
constexpr int kMember = 1;
constexpr int kPublisher = 2;

struct Sink : GroupEventSink {
    std::vector<std::string> messages;
    void onStreamMessage(GroupHandle*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint64_t) override {
        messages.emplace_back(bytes, bytes + length);
    }
};

Bytes peerIdOf(const FakeNet::Node& node) {
    const Bytes epd = node.epd();
    return Bytes(epd.end() - 32, epd.end());
}

Bytes withType(uint8_t type, const Bytes& rest) {
    Bytes out{type};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The server of the member's connection, played on node 0: it opened the flow the member takes as
// its server flow and answers the member's group flows by hand.
struct Server {
    Server() : net(5, 3, true) {
        for (int i = 0; i < net.size(); ++i) registries.push_back(new GroupRegistry(net.node(i).instance));
        SendFlow* toMember = node().openFlowTo(net.node(kMember), 0);
        toMember->write("c", 1, nullptr);
        toMember->release();
        EXPECT_TRUE(net.runUntil([&] { return !net.node(kMember).recvFlows.empty(); }, 10000));
        registries[kMember]->setServerFlow(net.node(kMember).recvFlows.front());
    }
    ~Server() {
        for (SendFlow* flow : opened) flow->release();
        for (GroupHandle* handle : handles) handle->close(), handle->release();
        for (GroupRegistry* registry : registries) registry->closeAll(), registry->release();
    }
    FakeNet::Node& node() { return net.node(kServer); }
    GroupHandle* join(int member, const std::string& groupspec = kServerGroup) {
        GroupHandle* handle = registries[member]->joinGroup(groupspec, nullptr, &sinks[member]);
        if (handle != nullptr) handles.push_back(handle);
        return handle;
    }
    // The server's receive flows of a kind and what came on them.
    RecvFlow* flowOfKind(int32_t kind, size_t which = 0) {
        for (RecvFlow* flow : node().recvFlows) {
            if (flow->metadata() != nullptr && flow->metadata()->kind() == kind && which-- == 0) return flow;
        }
        return nullptr;
    }
    std::vector<Bytes> messagesOn(const RecvFlow* flow) {
        std::vector<Bytes> out;
        for (const FakeNet::Message& message : node().messages) {
            if (message.flow == flow) out.push_back(message.bytes);
        }
        return out;
    }
    // A flow of the kind on the session of the member's channel, answering it.
    SendFlow* open(int32_t kind) {
        RecvFlow* channel = flowOfKind(kChannelKind);
        auto* metadata = new FlowMetadata();
        metadata->setKind(kind);
        SendFlow* flow = node().instance->openFlowOnSessionOf(channel, metadata, 2, 1 << 20, channel);
        metadata->release();
        opened.push_back(flow);
        return flow;
    }
    static void send(SendFlow* flow, const Bytes& bytes) {
        ASSERT_TRUE(flow->write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr));
    }
    bool hadException(const SendFlow* flow) {
        for (const auto& [failed, code] : node().exceptions) {
            if (failed == flow) return true;
        }
        return false;
    }

    FakeNet net;
    std::vector<GroupRegistry*> registries;
    Sink sinks[5];
    std::vector<GroupHandle*> handles;
    std::vector<SendFlow*> opened;
};
}  // namespace

TEST(GroupServerMessages, TheFlowsMessagesByteByByte) {
    uint8_t id[32];
    for (int i = 0; i < 32; ++i) id[i] = static_cast<uint8_t>(i);
    const Bytes greeting = channelGreeting(id);
    ASSERT_EQ(greeting.size(), 35u);
    EXPECT_EQ(Bytes(greeting.begin(), greeting.begin() + 3), (Bytes{0x01, 0x21, 0x15}));
    EXPECT_EQ(Bytes(greeting.begin() + 3, greeting.end()), Bytes(id, id + 32));
    EXPECT_EQ(numberMessage(kFetch, 5), (Bytes{0x2b, 0x05}));
    EXPECT_EQ(numberMessage(kAnswer, 300), (Bytes{0x2d, 0x82, 0x2c}));

    const Bytes peer(32, 0xab);
    struct Case {
        Bytes bytes;
        bool read;
        uint64_t type;
    };
    const Case channel[] = {
        {withType(0x0b, peer), true, 0x0b},
        {withType(0x1b, peer), true, 0x1b},
        {withType(0x0c, peer), false, 0},             // another type
        {withType(0x0b, Bytes(31, 0xab)), false, 0},  // a peer ID cut short
        {withType(0x1b, Bytes(33, 0xab)), false, 0},  // or too long
        {Bytes{0x8b}, false, 0},                      // an unfinished type
        {Bytes{}, false, 0},
    };
    for (const Case& c : channel) {
        const auto hint = parseChannelMessage(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(hint.has_value(), c.read);
        if (!hint) continue;
        EXPECT_EQ(hint->type, c.type);
        EXPECT_EQ(hint->peerId, peer);
    }

    const Bytes fragment{0x20, 0x07, 'x', 'y'};
    const Case push[] = {
        {Bytes{0x25}, true, 0x25},
        {Bytes{0x22, 0x81, 0x00}, true, 0x22},
        {Bytes{0x22}, false, 0},        // no number
        {Bytes{0x22, 0x81}, false, 0},  // an unfinished number
        {withType(0x20, fragment), true, 0x20},
        {Bytes{0x2b, 0x01}, false, 0},  // only the member sends requests
        {Bytes{0xff}, false, 0},
    };
    for (const Case& c : push) {
        const auto message = parsePushMessage(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(message.has_value(), c.read);
        if (!message) continue;
        EXPECT_EQ(message->type, c.type);
        if (c.type == 0x22) EXPECT_EQ(message->number, 128u);
        if (c.type == 0x20) EXPECT_EQ(Bytes(message->fragment, message->fragment + message->fragmentLength), fragment);
    }
}

TEST(GroupServerMessages, ReportsCarryTheirCountersInOrderAndTheIPMulticastOnesOnlyWhenKept) {
    Report report;
    for (int i = 0; i < 13; ++i) report.values[i] = static_cast<uint64_t>(i) * 1000;
    Bytes bytes = reportMessage(report);
    // Without IP multicast counts the report starts with option 0x00: length 2, type 0, value 0.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x25, 0x02, 0x00, 0x00}));
    auto back = parseReport(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->ipMulticastFragments);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(back->values[i], report.values[i]);

    report.ipMulticastFragments = 7;
    report.ipMulticastBytes = 7000;
    bytes = reportMessage(report);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x25, 0x02, 0x0d, 0x07}));
    back = parseReport(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ipMulticastFragments, 7u);
    EXPECT_EQ(back->ipMulticastBytes, 7000u);

    // A report cut anywhere, or with its options out of order, does not read.
    for (size_t cut = 1; cut < bytes.size(); ++cut) EXPECT_FALSE(parseReport(bytes.data(), static_cast<uint32_t>(cut)));
    Bytes swapped = reportMessage(Report{});
    std::swap(swapped[3], swapped[6]);  // the types of options 0 and 1
    std::swap(swapped[2], swapped[5]);
    EXPECT_FALSE(parseReport(swapped.data(), static_cast<uint32_t>(swapped.size())));
}

TEST(GroupServerFlows, TheChannelNamesTheGroupAndTheServersHintsConnectOrOnlyRemember) {
    Server server;
    GroupHandle* handle = server.join(kMember);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(server.join(kMember), nullptr);  // a second user of the group opens no second channel
    ASSERT_TRUE(server.net.runUntil(
        [&] {
            RecvFlow* channel = server.flowOfKind(kChannelKind);
            return channel != nullptr && !server.messagesOn(channel).empty();
        },
        10000));
    const auto options = parseGroupspecForJoin(kServerGroup);
    ASSERT_TRUE(options);
    EXPECT_EQ(server.messagesOn(server.flowOfKind(kChannelKind)),
              std::vector<Bytes>{channelGreeting(options->groupId.data())});
    EXPECT_EQ(server.flowOfKind(kChannelKind, 1), nullptr);

    SendFlow* answer = server.open(kChannelKind);
    Server::send(answer, withType(0x0b, peerIdOf(server.net.node(3))));
    Server::send(answer, withType(0x1b, peerIdOf(server.net.node(4))));
    Server::send(answer, withType(0x0c, peerIdOf(server.net.node(kPublisher))));  // not a hint
    // A second channel from the server is refused, with what it carries.
    SendFlow* second = server.open(kChannelKind);
    Server::send(second, withType(0x1b, peerIdOf(server.net.node(kPublisher))));
    RtmfpGroup* group = handle->joinedGroup()->group();
    ASSERT_TRUE(server.net.runUntil(
        [&] { return group->peerRecord(server.net.node(4).epd(), false) != nullptr && server.hadException(second); },
        10000));
    server.net.runFor(1000);
    EXPECT_EQ(group->peerRecord(server.net.node(kPublisher).epd(), false), nullptr);
    sockaddr_storage serverAddress{};
    uint32_t length = sizeof(serverAddress);
    server.node().address.getSockaddr(&serverAddress, &length);
    for (int hinted : {3, 4}) {
        const GroupPeerRecord* record = group->peerRecord(server.net.node(hinted).epd(), false);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->addresses.size(), 1u);
        EXPECT_EQ(record->addresses[0].origin, JoinedGroup::kOriginServer);
        RtmfpSocketAddress at;
        ASSERT_TRUE(at.setSockaddr(reinterpret_cast<const sockaddr*>(&record->addresses[0].address)));
        EXPECT_TRUE(at.equals(&server.node().address));
    }
    // 0x0b: a neighbour is being reached through the server; 0x1b: only remembered.
    EXPECT_NE(group->neighborFor(server.net.node(3).epd()), nullptr);
    EXPECT_EQ(group->neighborFor(server.net.node(4).epd()), nullptr);
    EXPECT_NE(group->peerRecord(server.net.node(4).epd(), false)->flags & GroupPeerRecord::kHintOnly, 0);

    // A groupspec's bootstrap peer is tried through the server too; without a server it is dropped.
    const Bytes bootstrap = peerIdOf(server.net.node(4));
    Bytes option{static_cast<uint8_t>(bootstrap.size() + 1), 0x0b};
    option.insert(option.end(), bootstrap.begin(), bootstrap.end());
    const std::string withBootstrap = "G:010100" + encodeGroupspecHex(option.data(), option.size());
    GroupHandle* booted = server.join(kMember, withBootstrap);
    ASSERT_NE(booted, nullptr);
    EXPECT_NE(booted->joinedGroup()->group()->neighborFor(server.net.node(4).epd()), nullptr);
    GroupHandle* serverless = server.join(kPublisher, withBootstrap);
    ASSERT_NE(serverless, nullptr);
    EXPECT_EQ(serverless->joinedGroup()->group()->peerRecord(server.net.node(4).epd(), false), nullptr);
}

namespace {
// A stream published at a member that no one reaches, its announcement and fragments as the
// server holds them.
struct ServerStream {
    Bytes announcement;
    std::map<uint64_t, Bytes> fragments;
    uint64_t bytes = 0;
};

ServerStream publishAtLonelyMember(Server& server, int messages) {
    ServerStream out;
    GroupHandle* publisher = server.join(kPublisher);
    EXPECT_NE(publisher, nullptr);
    if (publisher == nullptr || !publisher->publish("cam")) return out;
    for (int k = 0; k < messages; ++k) {
        const std::string text = "m" + std::to_string(k);
        EXPECT_TRUE(publisher->sendStreamMessage(reinterpret_cast<const uint8_t*>(text.data()),
                                                 static_cast<uint32_t>(text.size())));
    }
    MulticastPublisher* stream = publisher->publisher();
    out.announcement = *stream->streamMetadata();
    for (uint64_t n = 1; n < stream->nextFragmentNumber(); ++n) {
        const MulticastFragmentRecord* record = stream->fragmentRecord(n, false);
        if (record == nullptr || !record->hasPayload()) continue;
        EXPECT_TRUE(MulticastStream::writeFragment(record, &out.fragments[n]));
        out.bytes += out.fragments[n].size();
    }
    return out;
}

Bytes availability(uint64_t n) {
    Bytes out{0x22};
    uint8_t vlu[10];
    out.insert(out.end(), vlu, vlu + encodeVlu(n, vlu));
    return out;
}
}  // namespace

TEST(GroupServerFlows, ASubscriberWithoutNeighboursFetchesEveryFragmentFromTheServer) {
    Server server;
    const ServerStream stream = publishAtLonelyMember(server, 5);
    ASSERT_FALSE(stream.fragments.empty());
    GroupHandle* member = server.join(kMember);
    ASSERT_NE(member, nullptr);
    const std::string name = "cam";
    ASSERT_TRUE(member->play(&name));
    ASSERT_TRUE(server.net.runUntil([&] { return server.flowOfKind(kChannelKind) != nullptr; }, 10000));
    JoinedGroup* group = member->joinedGroup();

    // The push flow names the stream; the member only hears which fragments the server has, so
    // each one has to be asked for.
    SendFlow* push = server.open(kPushKind);
    Server::send(push, stream.announcement);
    for (const auto& [n, bytes] : stream.fragments) Server::send(push, availability(n));
    std::map<uint64_t, int> requests;
    size_t seen = 0;
    auto serve = [&] {
        RecvFlow* back = server.flowOfKind(kReturnKind);
        const std::vector<Bytes> got = back != nullptr ? server.messagesOn(back) : std::vector<Bytes>{};
        for (; seen < got.size(); ++seen) {
            const Bytes& message = got[seen];
            if (message.size() < 2 || message[0] != kFetch) continue;
            uint64_t n = 0;
            decodeVlu(message.data() + 1, &n, message.data() + message.size());
            if (++requests[n] == 1 && stream.fragments.count(n) != 0) {
                Server::send(push, withType(0x20, stream.fragments.at(n)));
            }
        }
        return server.sinks[kMember].messages.size() >= 5;
    };
    ASSERT_TRUE(server.net.runUntil(serve, 30000));
    EXPECT_EQ(server.sinks[kMember].messages, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_EQ(requests.size(), stream.fragments.size());
    ASSERT_EQ(group->fetchRecordCount(), 1u);
    const FetchFlowRecord* record = group->fetchRecord(member->attachedStream());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->serverFragments, stream.fragments.size());
    // Each fragment's bytes after the push flow's type byte.
    EXPECT_EQ(record->serverBytes, stream.bytes);
    EXPECT_EQ(record->deliveredFragments, stream.fragments.size());

    MulticastInfo info;
    ASSERT_TRUE(member->multicastInfo(&info));
    EXPECT_EQ(info.fragmentsReceivedFromServer, stream.fragments.size());
    EXPECT_EQ(info.bytesReceivedFromServer, stream.bytes);
    EXPECT_GT(info.receiveDataBytesPerSecondFromServer, 0.0);
    EXPECT_GE(info.receiveDataBytesPerSecond, info.receiveDataBytesPerSecondFromServer);
    EXPECT_GT(info.sendControlBytesPerSecondToServer, 0.0);
    EXPECT_GE(info.sendControlBytesPerSecond, info.sendControlBytesPerSecondToServer);

    // A fragment pushed again is answered with its number and not counted.
    const uint64_t first = stream.fragments.begin()->first;
    Server::send(push, withType(0x20, stream.fragments.begin()->second));
    RecvFlow* back = server.flowOfKind(kReturnKind);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(
        server.net.runUntil([&] { return server.messagesOn(back).back() == numberMessage(kAnswer, first); }, 10000));
    EXPECT_EQ(record->serverFragments, stream.fragments.size());

    // Asked for a report, the member sends its counters.
    Server::send(push, Bytes{0x25});
    ASSERT_TRUE(server.net.runUntil([&] { return server.messagesOn(back).back()[0] == kReport; }, 10000));
    const Bytes reportBytes = server.messagesOn(back).back();
    // The stream is counted for IP multicast from its announcement: its (zero) counts lead.
    EXPECT_EQ(reportBytes[2], 0x0d);
    auto report = parseReport(reportBytes.data(), static_cast<uint32_t>(reportBytes.size()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ipMulticastFragments, std::optional<uint64_t>(0));
    EXPECT_EQ(report->ipMulticastBytes, std::optional<uint64_t>(0));
    EXPECT_EQ(report->values[0], stream.fragments.rbegin()->first);
    EXPECT_EQ(report->values[1], stream.fragments.size());
    EXPECT_EQ(report->values[3], stream.fragments.size());
    EXPECT_EQ(report->values[4], stream.bytes);
    EXPECT_EQ(report->values[11], 0u);  // nothing came from peers

    // The server refusing the return flow: the stream stops asking it, the push flow stays.
    MulticastStream* played = member->attachedStream();
    EXPECT_EQ(played->serverFetchMargin(), kServerFetchMargin);
    back->close();
    ASSERT_TRUE(server.net.runUntil([&] { return played->serverFetchMargin() == 0; }, 20000));
    EXPECT_EQ(group->fetchRecordCount(), 1u);

    // A second push flow of the same stream, and one that names no stream, are closed at once.
    SendFlow* again = server.open(kPushKind);
    Server::send(again, stream.announcement);
    SendFlow* unnamed = server.open(kPushKind);
    Server::send(unnamed, Bytes{0x21, 0xff});
    ASSERT_TRUE(server.net.runUntil([&] { return server.hadException(again) && server.hadException(unnamed); }, 10000));
    EXPECT_EQ(group->fetchRecordCount(), 1u);

    push->close();
    ASSERT_TRUE(server.net.runUntil([&] { return group->fetchRecordCount() == 0; }, 20000));
    ASSERT_TRUE(member->multicastInfo(&info));
    EXPECT_EQ(info.fragmentsReceivedFromServer, 0u);
}

TEST(GroupServerFlows, APushFlowFinishingSendsALastReportBeforeItsReturnFlowCloses) {
    Server server;
    const ServerStream stream = publishAtLonelyMember(server, 2);
    GroupHandle* member = server.join(kMember);
    ASSERT_NE(member, nullptr);
    const std::string name = "cam";
    ASSERT_TRUE(member->play(&name));
    ASSERT_TRUE(server.net.runUntil([&] { return server.flowOfKind(kChannelKind) != nullptr; }, 10000));
    SendFlow* push = server.open(kPushKind);
    Server::send(push, stream.announcement);
    for (const auto& [n, bytes] : stream.fragments) Server::send(push, withType(0x20, bytes));
    ASSERT_TRUE(server.net.runUntil([&] { return server.sinks[kMember].messages.size() == 2; }, 10000));
    Server::send(push, Bytes{0x25});
    RecvFlow* back = nullptr;
    ASSERT_TRUE(server.net.runUntil([&] { return (back = server.flowOfKind(kReturnKind)) != nullptr; }, 10000));
    ASSERT_TRUE(server.net.runUntil([&] { return server.messagesOn(back).size() == 1; }, 10000));

    push->close();
    ASSERT_TRUE(server.net.runUntil(
        [&] {
            for (const auto& [flow, reason] : server.node().recvClosed) {
                if (flow == back) return true;
            }
            return false;
        },
        20000));
    EXPECT_EQ(member->joinedGroup()->fetchRecordCount(), 0u);
    const std::vector<Bytes> reports = server.messagesOn(back);
    ASSERT_EQ(reports.size(), 2u);
    for (const Bytes& bytes : reports) {
        const auto report = parseReport(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->values[1], stream.fragments.size());  // delivered
        EXPECT_EQ(report->values[3], stream.fragments.size());  // pushed by the server, unasked
        EXPECT_EQ(report->values[4], stream.bytes);
    }
}

TEST(GroupServerFlows, StreamsTheGroupspecAnnouncesAreKnownAtOnceAndNeverFallSilent) {
    FakeNet net(1, 5, true);
    MulticastStreamMetadata metadata;
    metadata.owner = Bytes{'t', 'v'};
    metadata.name = Bytes(32, 0x5a);
    metadata.hasName = true;
    metadata.livenessTimeout = 1000;
    Bytes options;
    ASSERT_TRUE(metadata.append(&options));
    Bytes option{static_cast<uint8_t>(options.size() + 1), 0x21};
    option.insert(option.end(), options.begin(), options.end());
    const std::string groupspec = "G:0101" + encodeGroupspecHex(option.data(), option.size()) + "00";
    GroupRegistry* registry = new GroupRegistry(net.node(0).instance);
    Sink sink;
    GroupHandle* handle = registry->joinGroup(groupspec, nullptr, &sink);
    ASSERT_NE(handle, nullptr);
    JoinedGroup* group = handle->joinedGroup();
    EXPECT_EQ(group->libraryStreamCount(), 0u);  // after the join returns
    net.runFor(10);
    EXPECT_EQ(group->streamNames(), std::vector<std::string>{"tv"});
    MulticastSubscriber* stream = group->group()->findStream(metadata.name.data(), 32);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->livenessTimeout(), 0u);
    net.runFor(60000);
    EXPECT_EQ(group->libraryStreamCount(), 1u);
    handle->close();
    handle->release();
    registry->closeAll();
    registry->release();
}
