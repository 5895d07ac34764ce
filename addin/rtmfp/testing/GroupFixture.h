#pragma once

// Members of one group on the virtual network and what their groups told them.

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/MulticastStream.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/testing/FakeNet.h"

namespace grouptest {
using Bytes = FakeNet::Bytes;

// What one member's group told its owner.
struct Member : RtmfpGroupCallbacks {
    struct StreamMessage {
        Bytes bytes;
        uint64_t first;
        uint64_t count;
    };
    ~Member() override {
        if (stream != nullptr) stream->release();
        if (held) group->release();
    }
    RtmfpGroup* group = nullptr;
    bool held = false;  // the member keeps the group after it closed
    std::map<Bytes, int> posts;
    std::vector<std::pair<bool, Bytes>> routed;
    bool onPostingReceived(RtmfpGroup*, void*, const uint8_t* bytes, uint32_t length) override {
        ++posts[Bytes(bytes, bytes + length)];
        return true;
    }
    void onRoutedMessage(RtmfpGroup*, void*, const UInt256&, bool local, const uint8_t* bytes,
                         uint32_t length) override {
        routed.emplace_back(local, Bytes(bytes, bytes + length));
    }
    // Streams: every announced one is played at once in fragment order unless playStreams is off.
    bool playStreams = true;
    std::vector<StreamMessage> streamMessages;
    int streamEnds = 0;
    bool finalEnd = false;
    MulticastSubscriber* stream = nullptr;  // the first announced, retained
    void onStreamAnnounced(RtmfpGroup*, void*, MulticastSubscriber* announced) override {
        if (stream == nullptr) stream = announced, stream->retain();
        if (playStreams) announced->start(this, 0);
    }
    void onStreamMessage(RtmfpGroup*, void*, MulticastSubscriber*, void*, const uint8_t* bytes, uint32_t length,
                         uint64_t first, uint64_t count) override {
        streamMessages.push_back({Bytes(bytes, bytes + length), first, count});
    }
    void onStreamEnd(RtmfpGroup*, void*, MulticastSubscriber*, void*, bool final) override {
        ++streamEnds;
        finalEnd = finalEnd || final;
    }

    // Object replication, as an application runs it: requests for held objects are answered at
    // once (unless answerRequests is off, or denyRequests is on), received ones are kept and
    // announced.
    enum class Answer { kWrite, kDeny, kHold };
    Answer answer = Answer::kWrite;
    std::map<uint64_t, Bytes> objects;
    std::vector<std::pair<uint64_t, int32_t>> requests;  // index, request number
    std::vector<uint64_t> failed;
    std::map<uint64_t, int> results;
    std::function<void(uint64_t)> onDenied;
    void seed(uint64_t first, uint64_t last, const std::function<Bytes(uint64_t)>& make) {
        for (uint64_t i = first; i <= last; ++i) objects[i] = make(i);
        group->setHave(first, last, true);
    }
    void onFetchFailed(RtmfpGroup*, void*, uint64_t index) override { failed.push_back(index); }
    void onObjectRequested(RtmfpGroup* from, void*, uint64_t index, int32_t request) override {
        requests.emplace_back(index, request);
        if (answer == Answer::kWrite) {
            const Bytes& bytes = objects.at(index);
            from->writeRequestedObject(request, bytes.data(), static_cast<uint32_t>(bytes.size()));
        } else if (answer == Answer::kDeny) {
            from->denyRequestedObject(request);
            if (onDenied) onDenied(index);
        }
    }
    bool onFetchResult(RtmfpGroup* from, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override {
        ++results[index];
        objects[index] = Bytes(bytes, bytes + length);
        from->setHave(index, index, true);
        return true;
    }
};

inline groupcontrol::Address addressOf(const FakeNet::Node& node) {
    groupcontrol::Address out;
    uint32_t length = sizeof(out.address);
    node.address.getSockaddr(&out.address, &length);
    out.origin = 1;
    return out;
}

inline const Bytes kGroupId = {'G', '1'};

// Members on one virtual network, all told of member 0 only.
class GroupFixture {
public:
    GroupFixture(int count, const FakeNet::Link& link, const Bytes* key = nullptr) : members(count), net(count, 7) {
        net.setAllLinks(link);
        for (int i = 0; i < count; ++i) {
            FakeNet::Node& node = net.node(i);
            members[i].group = node.instance->joinGroup(
                kGroupId.data(), static_cast<uint32_t>(kGroupId.size()), key != nullptr ? key->data() : nullptr,
                key != nullptr ? static_cast<uint32_t>(key->size()) : 0, &members[i], nullptr);
            members[i].group->retain();
            members[i].held = true;
            const groupcontrol::Address local = addressOf(node);
            members[i].group->addLocalAddress(reinterpret_cast<const sockaddr*>(&local.address), 1);
        }
        for (int i = 1; i < count; ++i) members[i].group->addPeer(net.node(0).epd(), {addressOf(net.node(0))}, 0);
    }

    // Every member's ring holds its three clockwise successors and three predecessors among all
    // members, in clockwise order.
    bool converged() const {
        for (const Member& member : members) {
            if (member.group->isClosed()) continue;
            const UInt256 own = member.group->groupAddress();
            std::vector<UInt256> others;
            for (const Member& other : members) {
                if (!other.group->isClosed() && other.group->groupAddress().notEquals(own)) {
                    others.push_back(other.group->groupAddress());
                }
            }
            // Clockwise order from the own address, by selection (UInt256 is not assignable).
            std::vector<const UInt256*> order;
            for (const UInt256& address : others) order.push_back(&address);
            std::sort(order.begin(), order.end(), [&](const UInt256* a, const UInt256* b) {
                UInt256 da, db;
                UInt256::subtract(*a, own, &da);
                UInt256::subtract(*b, own, &db);
                return UInt256::less(da, db);
            });
            const std::vector<GroupNeighbor*>& ring = member.group->ring();
            if (ring.size() > others.size()) return false;
            auto inRing = [&](const UInt256& address) {
                return std::any_of(ring.begin(), ring.end(),
                                   [&](const GroupNeighbor* n) { return n->groupAddress().equals(address); });
            };
            const size_t side = std::min<size_t>(3, order.size());
            for (size_t k = 0; k < side; ++k) {
                if (!inRing(*order[k]) || !inRing(*order[order.size() - 1 - k])) return false;
            }
            for (size_t k = 1; k < ring.size(); ++k) {
                UInt256 before, after;
                UInt256::subtract(ring[k - 1]->groupAddress(), own, &before);
                UInt256::subtract(ring[k]->groupAddress(), own, &after);
                if (!UInt256::less(before, after)) return false;
            }
        }
        return true;
    }

    // The members outlive the network, whose instances close their groups.
    std::vector<Member> members;
    FakeNet net;
};

inline FakeNet::Link lossyLink() {
    FakeNet::Link link;
    link.loss = 0.1;
    link.reorder = 0.2;
    link.reorderSpread = 30;
    link.delay = 50;
    return link;
}
}  // namespace grouptest
