#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/groupcore/GroupRegistry.h"
#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = std::vector<uint8_t>;
// Setting indices of a handle.
constexpr int32_t kWindowDuration = 1;
constexpr int32_t kFetchPeriod = 4;

// What one handle heard of the group's streams.
struct Sink : GroupEventSink {
    std::vector<std::string> published, unpublished;
    std::vector<Bytes> messages;
    int changes = 0;
    int changesBeforeMessage = -1;  // changes seen when the latest message came
    void onStreamPublished(GroupHandle*, void*, const std::string& name) override { published.push_back(name); }
    void onStreamUnpublished(GroupHandle*, void*, const std::string& name) override { unpublished.push_back(name); }
    void onStreamMessage(GroupHandle*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint64_t) override {
        messages.emplace_back(bytes, bytes + length);
        changesBeforeMessage = changes;
    }
    void onStreamChanged(GroupHandle*, void*, uint32_t, uint64_t, uint64_t) override { ++changes; }
    std::vector<uint64_t> fragments;  // the stream events: fragments stored of the played stream
    void onStreamEvent(GroupHandle*, void*, uint64_t value) override { fragments.push_back(value); }
};

constexpr const char* kMulticastGroup = "G:0101020e6100";  // multicast on, the name "a", no password

sockaddr_storage addressOf(const FakeNet::Node& node) {
    sockaddr_storage out{};
    uint32_t length = sizeof(out);
    node.address.getSockaddr(&out, &length);
    return out;
}

// Members of one group, each through its own registry, all told of member 0.
struct Members {
    explicit Members(int count, const char* groupspec = kMulticastGroup) : sinks(count), net(count, 11) {
        for (int i = 0; i < count; ++i) {
            registries.push_back(new GroupRegistry(net.node(i).instance));
            handles.push_back(registries.back()->joinGroup(groupspec, nullptr, &sinks[i]));
        }
        for (int i = 1; i < count && handles[i] != nullptr; ++i) {
            handles[i]->joinedGroup()->addMemberHint(net.node(0).epd(), {addressOf(net.node(0))});
        }
    }
    ~Members() {
        for (GroupHandle* handle : handles) {
            if (handle != nullptr) handle->close(), handle->release();
        }
        for (GroupRegistry* registry : registries) registry->closeAll(), registry->release();
    }
    bool connected() const {
        for (GroupHandle* handle : handles) {
            if (handle->joinedGroup()->group()->neighborCount() + 1 < handles.size()) return false;
        }
        return true;
    }
    void writeEvery100ms(int publisher, const std::string& prefix, int count) {
        for (int k = 0; k < count; ++k) {
            const std::string text = prefix + std::to_string(k);
            ASSERT_TRUE(handles[publisher]->sendStreamMessage(reinterpret_cast<const uint8_t*>(text.data()),
                                                              static_cast<uint32_t>(text.size())));
            net.runFor(100);
        }
    }
    std::vector<Sink> sinks;
    FakeNet net;
    std::vector<GroupRegistry*> registries;
    std::vector<GroupHandle*> handles;
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
}  // namespace

TEST(GroupStreams, APlayedNameReceivesThePublishedStreamAndHearsItsPublishAndUnpublish) {
    Members members(3);
    ASSERT_TRUE(members.net.runUntil([&] { return members.connected(); }, 120000));
    const std::string name = "camera";
    ASSERT_TRUE(members.handles[1]->play(&name));
    const std::string other = "other";
    ASSERT_TRUE(members.handles[2]->play(&other));
    ASSERT_TRUE(members.handles[0]->publish(name));
    EXPECT_FALSE(members.handles[1]->sendStreamMessage(reinterpret_cast<const uint8_t*>("x"), 1));  // not its stream
    members.writeEvery100ms(0, "m", 60);
    ASSERT_TRUE(members.net.runUntil([&] { return members.sinks[1].messages.size() >= 40; }, 20000));
    EXPECT_EQ(members.sinks[1].published, std::vector<std::string>{name});
    EXPECT_EQ(members.sinks[2].published, std::vector<std::string>{name});
    EXPECT_TRUE(members.sinks[2].messages.empty());
    // From where it joined, every message in order, after one change.
    const std::vector<Bytes>& got = members.sinks[1].messages;
    const int first = std::stoi(text(got.front()).substr(1));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(text(got[i]), "m" + std::to_string(first + i));
    EXPECT_EQ(members.sinks[1].changes, 1);
    // Each fragment stored of the played stream is told once; a handle playing another name, or
    // publishing, hears none.
    std::vector<uint64_t> fragments = members.sinks[1].fragments;
    EXPECT_GE(fragments.size(), got.size());
    std::sort(fragments.begin(), fragments.end());
    EXPECT_EQ(std::adjacent_find(fragments.begin(), fragments.end()), fragments.end());
    EXPECT_TRUE(members.sinks[2].fragments.empty());
    EXPECT_TRUE(members.sinks[0].fragments.empty());

    MulticastInfo info;
    ASSERT_TRUE(members.handles[0]->multicastInfo(&info));
    EXPECT_GT(info.bytesRequestedByPeers + info.bytesPushedToPeers, 0u);
    EXPECT_GT(info.sendDataBytesPerSecond, 0.0);
    ASSERT_TRUE(members.handles[1]->multicastInfo(&info));
    EXPECT_GT(info.bytesRequestedFromPeers + info.bytesPushedFromPeers, 0u);
    EXPECT_GT(info.receiveDataBytesPerSecond, 0.0);
    EXPECT_FALSE(members.handles[2]->multicastInfo(&info));
    // A stream the group knows is counted for IP multicast from its announcement on, so the
    // server's report carries its (empty) IP multicast figures.
    const MulticastStream* played = members.handles[1]->attachedStream();
    const StreamTraffic* traffic = members.handles[1]->joinedGroup()->streamTraffic(played);
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(traffic->fragments, 0u);
    EXPECT_EQ(traffic->bytes, 0u);

    members.handles[0]->stopPublishing();
    ASSERT_TRUE(members.net.runUntil([&] { return !members.sinks[1].unpublished.empty(); }, 400000));
    EXPECT_EQ(members.sinks[1].unpublished, std::vector<std::string>{name});
    EXPECT_EQ(members.handles[1]->joinedGroup()->libraryStreamCount(), 0u);
    EXPECT_EQ(members.handles[1]->joinedGroup()->streamTraffic(played), nullptr);  // gone with its stream
}

TEST(GroupStreams, ASilentStreamHandsThePlayerToTheNextStreamOfItsNameWithOneChange) {
    Members members(3);
    ASSERT_TRUE(members.net.runUntil([&] { return members.connected(); }, 120000));
    const std::string name = "live";
    ASSERT_TRUE(members.handles[2]->play(&name));
    ASSERT_TRUE(members.handles[0]->publish(name));
    members.writeEvery100ms(0, "a", 40);
    ASSERT_TRUE(members.net.runUntil([&] { return members.sinks[2].messages.size() >= 20; }, 20000));
    // A second publisher of the same name: published is heard once.
    // Its window, set before it publishes, goes out with the stream.
    members.handles[1]->setSetting(kWindowDuration, 3000);
    ASSERT_TRUE(members.handles[1]->publish(name));
    EXPECT_EQ(members.handles[1]->publisher()->windowDuration(), 3000u);
    members.net.runFor(15000);  // the first falls silent: its heartbeat is a minute apart
    members.writeEvery100ms(1, "b", 40);
    ASSERT_TRUE(members.net.runUntil(
        [&] { return !members.sinks[2].messages.empty() && text(members.sinks[2].messages.back())[0] == 'b'; }, 20000));
    EXPECT_EQ(members.sinks[2].published, std::vector<std::string>{name});
    EXPECT_EQ(members.sinks[2].changes, 2);
    EXPECT_EQ(members.sinks[2].changesBeforeMessage, 2);
    // Attaching took the new stream's settings.
    EXPECT_EQ(members.handles[2]->setting(kWindowDuration), 3000u);
    members.handles[2]->setSetting(kFetchPeriod, 1500);
    EXPECT_EQ(members.handles[2]->attachedStream()->fetchPeriod(), 1500u);

    // Unpublished only once both streams are gone.
    members.handles[0]->stopPublishing();
    members.net.runFor(5000);
    EXPECT_TRUE(members.sinks[2].unpublished.empty());
    members.handles[1]->stopPublishing();
    ASSERT_TRUE(members.net.runUntil([&] { return !members.sinks[2].unpublished.empty(); }, 400000));
    EXPECT_EQ(members.sinks[2].unpublished.size(), 1u);
}

TEST(GroupStreams, WithoutMulticastOrThePublishRightNothingIsPlayedOrPublished) {
    Members plain(2, "G:0103020e6100");  // posting only
    const std::string name = "x";
    EXPECT_FALSE(plain.handles[0]->play(&name));
    EXPECT_EQ(plain.handles[0]->wantedName(), nullptr);
    // A publish password that this member does not know withholds the right.
    Members guarded(1, "G:0101210500112233445566778899aabbccddeeff00112233445566778899aabbccddeeff020e6100");
    ASSERT_NE(guarded.handles[0], nullptr);
    EXPECT_FALSE(guarded.handles[0]->publish(name));
    EXPECT_FALSE(guarded.handles[0]->sendStreamMessage(reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_TRUE(guarded.handles[0]->play(&name));
    MulticastInfo info;
    EXPECT_FALSE(guarded.handles[0]->multicastInfo(&info));
    // A handle let go while still open leaves its group on the way, and the group goes with it.
    GroupHandle* extra = guarded.registries[0]->joinGroup(kMulticastGroup, nullptr, &guarded.sinks[0]);
    ASSERT_NE(extra, nullptr);
    ASSERT_TRUE(extra->play(&name));
    extra->release();
    EXPECT_EQ(guarded.registries[0]->groupCount(), 1u);
}
