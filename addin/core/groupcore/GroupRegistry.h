#pragma once
// The groups that the users of one RTMFP connection joined: each group once (`JoinedGroup`, around
// the library's group), each user with its own `GroupHandle` carrying its rights and its event
// sink. Everything here runs on the connection's network thread.

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/RtmfpObject.h"

class GroupHandle;
class GroupRegistry;
class Instance;

// What a handle's user hears of its group; every call passes the handle and its owner first.
class GroupEventSink {
public:
    virtual ~GroupEventSink() = default;
    // Group address and peer ID as lower-case hexadecimal texts.
    virtual void onNeighborConnected(GroupHandle* handle, void* owner, const std::string& groupAddress,
                                     const std::string& peerId) {
        (void)handle, (void)owner, (void)groupAddress, (void)peerId;
    }
    virtual void onNeighborDisconnected(GroupHandle* handle, void* owner, const std::string& groupAddress,
                                        const std::string& peerId) {
        (void)handle, (void)owner, (void)groupAddress, (void)peerId;
    }
    virtual void onPostingReceived(GroupHandle* handle, void* owner, const uint8_t* bytes, uint32_t length) {
        (void)handle, (void)owner, (void)bytes, (void)length;
    }
    // A message routed to this member: its sender's group address, and whether it came from here.
    virtual void onRoutedMessage(GroupHandle* handle, void* owner, const std::string& from, bool fromLocal,
                                 const uint8_t* bytes, uint32_t length) {
        (void)handle, (void)owner, (void)from, (void)fromLocal, (void)bytes, (void)length;
    }
    // The part of the address ring this member answers for changed.
    virtual void onLocalCoverageChanged(GroupHandle* handle, void* owner) { (void)handle, (void)owner; }
};

// One group joined by one or more handles.
class JoinedGroup : public RtmfpObject, public RtmfpGroupCallbacks {
public:
    JoinedGroup(GroupRegistry* registry, std::string keyText, uint8_t flags);
    ~JoinedGroup() override;

    enum Flag : uint8_t { kClosed = 1, kRouting = 2, kMulticast = 4, kObjectReplication = 8, kPosting = 16 };

    const std::string& keyText() const { return m_keyText; }
    RtmfpGroup* group() const { return m_group; }
    // The library's group, joined with this object as its callbacks (retained).
    void setGroup(RtmfpGroup* group);
    bool isClosed() const { return (m_flags & kClosed) != 0; }
    void addHandle(GroupHandle* handle);
    void removeHandle(GroupHandle* handle);
    // A member and where it may be reached: with mode 0 it is tried as a neighbour, 1 also kept
    // as one, 2 only remembered.
    bool addMemberHint(const std::vector<uint8_t>& peerId, const std::vector<sockaddr_storage>& addresses,
                       int32_t mode = 0);
    void close();
    // The connected neighbours: group address text to peer ID text.
    const std::map<std::string, std::string>& neighbors() const { return m_neighbors; }

    // The longest posting the group keeps and forwards.
    static constexpr uint32_t kMaxPostingBytes = 16384;

    // RtmfpGroupCallbacks.
    void onNeighborConnected(RtmfpGroup* group, void* context, const UInt256& address,
                             const Certificate* certificate) override;
    void onNeighborDisconnected(RtmfpGroup* group, void* context, const UInt256& address,
                                const Certificate* certificate) override;
    bool onPostingReceived(RtmfpGroup* group, void* context, const uint8_t* bytes, uint32_t length) override;
    void onRoutedMessage(RtmfpGroup* group, void* context, const UInt256& from, bool local, const uint8_t* bytes,
                         uint32_t length) override;
    void onCoverageChanged(RtmfpGroup* group, void* context) override;

private:
    template <typename Call>
    void forEachOpenHandle(const Call& call);
    void neighborEvent(const UInt256& address, const Certificate* certificate, bool connected);

    GroupRegistry* m_registry;  // outlives its groups: closeAll ends them first
    std::string m_keyText;
    RtmfpGroup* m_group = nullptr;  // retained
    std::vector<GroupHandle*> m_handles;
    std::map<std::string, std::string> m_neighbors;
    uint8_t m_flags;
};

// One user's membership of a group.
class GroupHandle : public RtmfpObject {
public:
    enum Flag : uint8_t {
        kOpen = 1,
        kReplayed = 2,
        kMayPublish = 8,
        kMayPost = 16,
        kRouting = 32,
        kObjectReplication = 64
    };

    GroupHandle(JoinedGroup* group, void* owner, GroupEventSink* sink, uint8_t flags);
    ~GroupHandle() override;

    bool isOpen() const { return (m_flags & kOpen) != 0; }
    bool mayPost() const { return (m_flags & kMayPost) != 0; }
    bool mayPublish() const { return (m_flags & kMayPublish) != 0; }
    JoinedGroup* joinedGroup() const { return m_group; }
    void* owner() const { return m_owner; }
    GroupEventSink* sink() const { return m_sink; }
    // Posts to the group (1 sent, 0 not); 0 without the posting right.
    int32_t post(const uint8_t* bytes, uint32_t length);
    // A member by its peer ID text, at the given addresses, with the mode of addMemberHint; false
    // for bad text.
    bool addPeer(std::string_view peerIdText, const std::vector<sockaddr_storage>& addresses, int32_t mode = 0);
    // The member's place on the group's address ring as 64 hexadecimal digits; "" for bad text.
    std::string convertPeerIDToGroupAddress(std::string_view peerIdText) const;
    // Leaves the group; the last handle's leaving closes the group.
    void close();
    // Once per handle (after its join is reported, or at its first neighbour event): the group's
    // neighbours so far, each as a neighbour connect.
    void replayGroupState();
    bool replayed() const { return (m_flags & kReplayed) != 0; }

private:
    JoinedGroup* m_group;  // retained
    void* m_owner;
    GroupEventSink* m_sink;
    uint8_t m_flags;
};

class GroupRegistry : public RtmfpObject {
public:
    explicit GroupRegistry(Instance* instance);
    ~GroupRegistry() override;

    Instance* instance() const { return m_instance; }
    // A new handle on the group the groupspec names (joined on first use); null when the text does
    // not parse, the sink is missing or the library refuses the group. A missing or wrong password
    // only withholds the right it guards.
    GroupHandle* joinGroup(std::string_view groupspec, void* owner, GroupEventSink* sink);
    void closeAll();
    size_t groupCount() const { return m_groups.size(); }
    // A joined group leaving the registry.
    void forget(JoinedGroup* group);

    static constexpr uint64_t kPeerLifetime = 360000;

private:
    Instance* m_instance;
    std::map<std::string, JoinedGroup*> m_groups;  // retained
};
