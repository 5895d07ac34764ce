// Hostile messages on the flows of an established group neighbour: the first byte picks the
// flow (control, routing, posting control, posting data, replication), the rest is the message. Nothing is
// read out of bounds and the member table stays within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "rtmfp/GroupNeighbor.h"
#include "rtmfp/ReplicationRangeList.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
struct Pair {
    RtmfpGroupCallbacks callbacks[2];
    std::unique_ptr<FakeNet> net = std::make_unique<FakeNet>(2, 11);
    RtmfpGroup* groups[2] = {};

    Pair() {
        const uint8_t id[] = {'G', 'F'};
        for (int i = 0; i < 2; ++i)
            groups[i] = net->node(i).instance->joinGroup(id, 2, nullptr, 0, &callbacks[i], nullptr);
        groupcontrol::Address address;
        uint32_t length = sizeof(address.address);
        net->node(0).address.getSockaddr(&address.address, &length);
        groups[1]->addPeer(net->node(0).epd(), {address}, 0);
        net->runUntil([&] { return groups[0]->neighborCount() == 1 && groups[1]->neighborCount() == 1; }, 60000);
    }
};

std::unique_ptr<Pair> g_pair;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 140000) return 0;
    if (!g_pair || g_pair->groups[0]->neighborCount() == 0) {
        g_pair.reset();
        g_pair = std::make_unique<Pair>();
    }
    RtmfpGroup* group = g_pair->groups[0];
    if (group->neighborCount() == 0) std::abort();
    GroupNeighbor* neighbor = group->ring()[0];
    neighbor->retain();
    const uint8_t* message = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);
    switch (data[0] % 5) {
    case 0: neighbor->onControlMessage(message, length); break;
    case 1: neighbor->onRoutedMessage(message, length); break;
    case 2: neighbor->onPostingControl(message, length); break;
    case 3: neighbor->onPostingData(message, length); break;
    default: neighbor->onReplicationMessage(message, length); break;
    }
    neighbor->release();
    if (group->peerCount() > RtmfpGroup::kMaxPeers) std::abort();
    if (!neighbor->isClosed() && neighbor->haveSet().rangeCount() > ReplicationRangeList::kMaxRanges) std::abort();
    g_pair->net->runFor(500);
    return 0;
}
