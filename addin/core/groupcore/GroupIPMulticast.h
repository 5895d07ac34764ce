#pragma once
// IP multicast of a joined group: the multicast groups its groupspec names, the sockets the
// connection opens for them, the members' encrypted announcements and the stream fragments that
// arrive that way. Network thread only.

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <vector>

#include "core/groupcore/GroupspecJoin.h"
#include "core/groupcore/MulticastDatagram.h"
#include "rtmfp/RateMeter.h"

class GroupRegistry;
class JoinedGroup;
class MulticastSubscriber;
class Timer;

// The connection's side: sockets joined to multicast groups, and datagrams sent from its own
// UDP socket of the address's family.
class GroupSocketHost {
public:
    virtual ~GroupSocketHost() = default;
    // A socket that receives the group's datagrams; its handle, or -1. Datagrams it receives go
    // to GroupRegistry::onMulticastDatagram with `socketId`.
    virtual int32_t openMulticastSocket(GroupRegistry* registry, const sockaddr_storage& group,
                                        const sockaddr_storage* source, int32_t socketId) = 0;
    virtual void closeMulticastSocket(GroupRegistry* registry, int32_t handle) = 0;
    virtual void sendDatagram(GroupRegistry* registry, const uint8_t* bytes, uint32_t length,
                              const sockaddr_storage& to) = 0;
};

// One multicast group a joined group registered, at its socket id in the registry.
struct IPMulticastAddress {
    JoinedGroup* group = nullptr;  // not retained: the group removes its records when it closes
    GroupspecMulticastAddress address;
    int32_t socketId = -1;
    int32_t socketHandle = -1;
};

bool sameMulticastAddress(const GroupspecMulticastAddress& a, const GroupspecMulticastAddress& b);

// What arrived for one library stream by IP multicast.
struct StreamTraffic {
    explicit StreamTraffic(uint32_t now) : meter(now) {}
    RateMeter meter;
    uint64_t fragments = 0;
    uint64_t bytes = 0;
};

// A joined group's announcement state and its keys.
struct GroupIPMulticastState {
    static constexpr uint32_t kHintsConnected = 10;
    static constexpr uint32_t kBurst = 2;

    MulticastDatagramCodec codec;
    bool keyed = false;
    std::vector<int32_t> socketIds;  // into the registry's socket list
    Timer* timer = nullptr;          // retained
    uint32_t burst = 0;
    uint32_t suppress = 0;
    uint32_t hintsTaken = 0;
    std::map<MulticastSubscriber*, StreamTraffic> traffic;
};
