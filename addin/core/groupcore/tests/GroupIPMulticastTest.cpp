#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/groupcore/GroupRegistry.h"
#include "core/groupcore/MulticastDatagram.h"
#include "rtmfp/Certificate.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/MulticastStreamMessage.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/Sha256Context.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Multicast and IP multicast member updates on, the name "a"; after the marker the multicast
// group 224.0.0.254:30000.
constexpr const char* kAnnouncing = "G:0101011b020e6100070ae00000fe7530";
constexpr const char* kAnnouncingPrefix = "G:0101011b020e61";
// The same without member updates: datagrams only carry streams.
constexpr const char* kQuiet = "G:0101020e6100070ae00000fe7530";
constexpr const char* kQuietPrefix = "G:0101020e61";

sockaddr_storage nodeAddress(const FakeNet::Node& node) {
    sockaddr_storage out{};
    uint32_t length = sizeof(out);
    node.address.getSockaddr(&out, &length);
    return out;
}

bool sameGroup(const sockaddr_storage& a, const sockaddr_storage& b) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return a.ss_family == AF_INET && b.ss_family == AF_INET && x.sin_port == y.sin_port &&
           x.sin_addr.s_addr == y.sin_addr.s_addr;
}

// One local network with multicast loopback: a datagram sent to a group reaches every socket
// joined to it, its sender's included, from the sender's own address.
struct Lan : GroupSocketHost {
    struct Socket {
        GroupRegistry* registry;
        sockaddr_storage group;
        int32_t socketId;
        int32_t handle;
    };
    struct Sent {
        uint32_t time;
        GroupRegistry* from;
    };
    explicit Lan(FakeNet* net) : net(net) {}
    int32_t openMulticastSocket(GroupRegistry* registry, const sockaddr_storage& group, const sockaddr_storage*,
                                int32_t socketId) override {
        sockets.push_back({registry, group, socketId, next});
        return next++;
    }
    void closeMulticastSocket(GroupRegistry*, int32_t handle) override {
        std::erase_if(sockets, [&](const Socket& s) { return s.handle == handle; });
    }
    void sendDatagram(GroupRegistry* registry, const uint8_t* bytes, uint32_t length,
                      const sockaddr_storage& to) override {
        pending.push_back({to, Bytes(bytes, bytes + length), registry});
        sent.push_back({net->now(), registry});
    }
    // Hands what was sent to the sockets of its group (not from inside a send).
    void deliver() {
        while (!pending.empty()) {
            const Pending datagram = pending.front();
            pending.pop_front();
            for (const Socket& socket : std::vector<Socket>(sockets)) {
                if (!sameGroup(socket.group, datagram.to)) continue;
                socket.registry->onMulticastDatagram(datagram.bytes.data(),
                                                     static_cast<uint32_t>(datagram.bytes.size()),
                                                     from.at(datagram.from), socket.socketId);
            }
        }
    }
    std::vector<uint32_t> sendTimes(GroupRegistry* registry) const {
        std::vector<uint32_t> out;
        for (const Sent& s : sent) {
            if (s.from == registry) out.push_back(s.time);
        }
        return out;
    }
    struct Pending {
        sockaddr_storage to;
        Bytes bytes;
        GroupRegistry* from;
    };
    FakeNet* net;
    std::vector<Socket> sockets;
    std::deque<Pending> pending;
    std::vector<Sent> sent;
    std::map<GroupRegistry*, sockaddr_storage> from;
    int32_t next = 0;
};

struct Members {
    Members(int count, const char* groupspec) : net(count, 17), lan(&net), sinks(count) {
        for (int i = 0; i < count; ++i) {
            registries.push_back(new GroupRegistry(net.node(i).instance, &lan));
            lan.from[registries.back()] = nodeAddress(net.node(i));
            joinedAt.push_back(net.now());
            handles.push_back(registries.back()->joinGroup(groupspec, nullptr, &sinks[i]));
        }
    }
    ~Members() {
        for (GroupHandle* handle : handles) {
            if (handle != nullptr) handle->close(), handle->release();
        }
        for (GroupRegistry* registry : registries) registry->closeAll(), registry->release();
    }
    template <typename Condition>
    bool runUntil(const Condition& condition, uint32_t limit) {
        return net.runUntil(
            [&] {
                lan.deliver();
                return condition();
            },
            limit);
    }
    RtmfpGroup* group(int i) const { return handles[static_cast<size_t>(i)]->joinedGroup()->group(); }
    JoinedGroup* joined(int i) const { return handles[static_cast<size_t>(i)]->joinedGroup(); }

    FakeNet net;
    Lan lan;
    std::vector<GroupEventSink> sinks;
    std::vector<GroupRegistry*> registries;
    std::vector<GroupHandle*> handles;
    std::vector<uint32_t> joinedAt;
};

Bytes peerIdOf(uint8_t fill) { return Bytes(32, fill); }

Bytes epdOf(const Bytes& peerId) {
    EndpointDiscriminator epd;
    RtmfpBuffer encoded;
    EXPECT_TRUE(epd.setPeerId(peerId.data(), static_cast<uint32_t>(peerId.size())) && epd.encode(&encoded));
    return Bytes(encoded.data(), encoded.data() + encoded.length());
}

Bytes option(uint64_t type, const Bytes& value) {
    RtmfpBuffer out;
    EXPECT_TRUE(appendOption(type, value.data(), static_cast<uint32_t>(value.size()), &out));
    return Bytes(out.data(), out.data() + out.length());
}

Bytes sealed(const char* prefix, const Bytes& options) {
    MulticastDatagramCodec codec;
    EXPECT_TRUE(codec.setKeys(prefix));
    return codec.seal(options).value_or(Bytes{});
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const sockaddr_storage kElsewhere = [] {
    sockaddr_storage out{};
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(40000);
    in->sin_addr.s_addr = htonl(0x0a000009);
    return out;
}();
}  // namespace

TEST(GroupIPMulticast, MembersOfOneMulticastGroupFindEachOtherByTheirAnnouncementsAlone) {
    Members members(4, kAnnouncing);
    // A second groupspec naming the same multicast group joins the same group and adds no socket.
    GroupEventSink extraSink;
    GroupHandle* extra =
        members.registries[0]->joinGroup("G:0101011b020e6100070ae00000fe7530070ae00000fe7530", nullptr, &extraSink);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(members.lan.sockets.size(), 4u);

    const auto connected = [&] {
        for (int i = 0; i < 4; ++i) {
            if (members.group(i)->neighborCount() < 3) return false;
        }
        return true;
    };
    ASSERT_TRUE(members.runUntil(connected, 60000));
    members.runUntil([] { return false; }, 90000);
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint32_t> times = members.lan.sendTimes(members.registries[static_cast<size_t>(i)]);
        ASSERT_GE(times.size(), 3u) << i;
        // Two announcements a second apart soon after the join, then one at least every 30 s and,
        // answering another's request, none sooner than 125 ms.
        EXPECT_GE(times[0] - members.joinedAt[static_cast<size_t>(i)], 20u);
        EXPECT_LT(times[0] - members.joinedAt[static_cast<size_t>(i)], 80u);
        EXPECT_EQ(times[1] - times[0], 1000u);
        for (size_t k = 2; k < times.size(); ++k) {
            EXPECT_GE(times[k] - times[k - 1], 125u) << i << " " << k;
        }
    }
    extra->close(), extra->release();
    // Closing the group closes its socket.
    members.handles[3]->close();
    EXPECT_EQ(members.lan.sockets.size(), 3u);
}

TEST(GroupIPMulticast, OnlyAuthenticDatagramsOfTheRightSizeAreHeard) {
    Members members(2, kAnnouncing);
    members.handles[1]->close(), members.handles[1]->release(), members.handles[1] = nullptr;
    Members quiet(1, kQuiet);
    members.runUntil([] { return false; }, 3000);  // past the burst
    RtmfpGroup* group = members.group(0);
    const int32_t socketId = members.lan.sockets.at(0).socketId;

    Bytes oversized(8200, 0x5a);  // 8192 bytes of ciphertext with a tag that verifies
    HmacSha256Context mac;
    uint8_t digest[32];
    ASSERT_TRUE(mac.setKey(kAnnouncingPrefix, std::strlen(kAnnouncingPrefix)));
    mac.reset();
    ASSERT_TRUE(mac.update(oversized.data(), 8192) && mac.final(digest));
    std::memcpy(oversized.data() + 8192, digest, 8);

    struct Case {
        const char* what;
        uint8_t peer;
        Bytes datagram;
        bool heard;
    };
    const auto announcement = [](const char* prefix, uint8_t peer) {
        return sealed(prefix, concat({option(0x1a, peerIdOf(peer)), option(0x2a, {})}));
    };
    Bytes forged = announcement(kAnnouncingPrefix, 3);
    forged[forged.size() - 1] ^= 1;
    Bytes cut = announcement(kAnnouncingPrefix, 4);
    cut.resize(cut.size() - 1);
    const std::vector<Case> cases = {
        {"authentic", 1, announcement(kAnnouncingPrefix, 1), true},
        {"another group's keys", 2, announcement(kQuietPrefix, 2), false},
        {"a forged tag", 3, forged, false},
        {"not whole blocks", 4, cut, false},
        {"over 8184 bytes of ciphertext", 0x5a, oversized, false},
        {"no ciphertext at all", 5, sealed(kAnnouncingPrefix, {}), false},
    };
    ASSERT_EQ(cases.back().datagram.size(), 8u);
    for (const Case& c : cases) {
        const size_t sentBefore = members.lan.sendTimes(members.registries[0]).size();
        members.registries[0]->onMulticastDatagram(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()),
                                                   kElsewhere, socketId);
        EXPECT_EQ(group->peerRecord(epdOf(peerIdOf(c.peer)), false) != nullptr, c.heard) << c.what;
        // A request is answered within half a second.
        members.runUntil([] { return false; }, 500);
        EXPECT_EQ(members.lan.sendTimes(members.registries[0]).size() > sentBefore, c.heard) << c.what;
    }
    // An unknown socket id is nobody's.
    const Bytes valid = announcement(kAnnouncingPrefix, 6);
    members.registries[0]->onMulticastDatagram(valid.data(), static_cast<uint32_t>(valid.size()), kElsewhere, 99);
    EXPECT_EQ(group->peerRecord(epdOf(peerIdOf(6)), false), nullptr);

    // Without member updates an announcer or a member hint is no member.
    const Bytes quietHello = sealed(kQuietPrefix, concat({option(0x1a, peerIdOf(7)), option(0x1b, peerIdOf(8))}));
    quiet.registries[0]->onMulticastDatagram(quietHello.data(), static_cast<uint32_t>(quietHello.size()), kElsewhere,
                                             quiet.lan.sockets.at(0).socketId);
    EXPECT_EQ(quiet.group(0)->peerRecord(epdOf(peerIdOf(7)), false), nullptr);
    EXPECT_EQ(quiet.group(0)->peerRecord(epdOf(peerIdOf(8)), false), nullptr);
}

TEST(GroupIPMulticast, TheFirstTenAnnouncersAreConnectedToAndLaterOnesOnlyRemembered) {
    Members members(1, kAnnouncing);
    RtmfpGroup* group = members.group(0);
    const int32_t socketId = members.lan.sockets.at(0).socketId;
    // Its own announcements come back by the loopback: they are no member, and no hint is spent.
    ASSERT_TRUE(members.runUntil([&] { return members.lan.sent.size() >= 2; }, 2000));
    members.lan.deliver();
    EXPECT_EQ(group->peerRecord(epdOf(members.registries[0]->ownPeerId()), false), nullptr);
    EXPECT_EQ(group->peerCount(), 0u);
    for (uint8_t peer = 1; peer <= 11; ++peer) {
        const Bytes datagram = sealed(kAnnouncingPrefix, option(0x1a, peerIdOf(peer)));
        members.registries[0]->onMulticastDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), kElsewhere,
                                                   socketId);
        const GroupPeerRecord* record = group->peerRecord(epdOf(peerIdOf(peer)), false);
        ASSERT_NE(record, nullptr) << int(peer);
        EXPECT_EQ((record->flags & GroupPeerRecord::kHintOnly) != 0, peer == 11) << int(peer);
    }
    // A source-specific multicast group (224.0.0.254:30000 from 10.0.0.1) only receives.
    Members receiving(1, "G:0101011b020e61000b0ae00000fe75300a000001");
    ASSERT_EQ(receiving.lan.sockets.size(), 1u);
    receiving.runUntil([] { return false; }, 3000);
    EXPECT_TRUE(receiving.lan.sent.empty());
    // A member hint is remembered only.
    const Bytes hint = sealed(kAnnouncingPrefix, option(0x1b, peerIdOf(12)));
    members.registries[0]->onMulticastDatagram(hint.data(), static_cast<uint32_t>(hint.size()), kElsewhere, socketId);
    const GroupPeerRecord* record = group->peerRecord(epdOf(peerIdOf(12)), false);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->flags & GroupPeerRecord::kHintOnly, 0);
}

TEST(GroupIPMulticast, AStreamAnnouncedAndCarriedByIPMulticastIsPlayedAndCounted) {
    // The publisher and the player are not neighbours: everything comes by IP multicast.
    Members members(2, kQuiet);
    ASSERT_TRUE(members.handles[0]->publish("cam"));
    MulticastPublisher* publisher = members.handles[0]->publisher();
    const Bytes* metadata = publisher->streamMetadata();
    ASSERT_NE(metadata, nullptr);
    const std::string name = "cam";
    struct Heard : GroupEventSink {
        std::vector<std::string> messages;
        void onStreamMessage(GroupHandle*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint64_t) override {
            messages.emplace_back(bytes, bytes + length);
        }
    } heard;
    GroupHandle* player = members.registries[1]->joinGroup(kQuiet, nullptr, &heard);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->play(&name));

    const int32_t socketId = members.lan.sockets.at(1).socketId;
    const auto hear = [&](const Bytes& datagram) {
        members.registries[1]->onMulticastDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), kElsewhere,
                                                   socketId);
    };
    hear(sealed(kQuietPrefix, option(0x21, *metadata)));
    ASSERT_EQ(members.joined(1)->libraryStreamCount(), 1u);

    uint64_t bytes = 0;
    for (uint64_t number = 1; number <= 5; ++number) {
        const std::string payload = "m" + std::to_string(number);
        Bytes fragment;
        ASSERT_TRUE(MulticastFragmentMessage::append(MulticastStream::kFirst, number, 0,
                                                     reinterpret_cast<const uint8_t*>(payload.data()),
                                                     static_cast<uint32_t>(payload.size()), &fragment));
        bytes += fragment.size();
        hear(sealed(kQuietPrefix, concat({option(0x01, publisher->streamId()), option(0x0d, fragment)})));
        // The same under another group's keys is not heard.
        hear(sealed(kAnnouncingPrefix, concat({option(0x01, publisher->streamId()), option(0x0d, fragment)})));
        members.runUntil([] { return false; }, 100);
    }
    ASSERT_TRUE(members.runUntil([&] { return heard.messages.size() >= 4; }, 5000));
    EXPECT_EQ(heard.messages.back(), "m5");
    MulticastInfo info;
    ASSERT_TRUE(player->multicastInfo(&info));
    EXPECT_EQ(info.fragmentsReceivedFromIPMulticast, 5u);
    EXPECT_EQ(info.bytesReceivedFromIPMulticast, bytes);
    EXPECT_GT(info.receiveDataBytesPerSecondFromIPMulticast, 0.0);
    EXPECT_GE(info.receiveDataBytesPerSecond, info.receiveDataBytesPerSecondFromIPMulticast);
    // The publisher heard nothing by IP multicast.
    ASSERT_TRUE(members.handles[0]->multicastInfo(&info));
    EXPECT_EQ(info.fragmentsReceivedFromIPMulticast, 0u);
    player->close(), player->release();
}
