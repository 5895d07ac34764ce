#pragma once
// The groups that the users of one RTMFP connection joined: each group once (`JoinedGroup`, around
// the library's group), each user with its own `GroupHandle` carrying its rights and its event
// sink. Everything here runs on the connection's network thread.

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/groupcore/GroupIPMulticast.h"
#include "rtmfp/RtmfpGroup.h"
#include "rtmfp/RtmfpObject.h"

class BufferAdapter;
class GroupEventAdapter;
class FetchFlowRecord;
class GroupFlowAdapter;
class GroupHandle;
class GroupRegistry;
class Instance;
class MulticastPublisher;
class MulticastStream;
class MulticastSubscriber;
class RecvFlow;
class SendFlow;
class Timer;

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
    // Multicast streams: the first stream of a name became known, the last of a name went.
    virtual void onStreamPublished(GroupHandle* handle, void* owner, const std::string& name) {
        (void)handle, (void)owner, (void)name;
    }
    virtual void onStreamUnpublished(GroupHandle* handle, void* owner, const std::string& name) {
        (void)handle, (void)owner, (void)name;
    }
    // One message of the stream the handle plays, and before the first message of another stream
    // of its name, that change.
    virtual void onStreamMessage(GroupHandle* handle, void* owner, const uint8_t* bytes, uint32_t length,
                                 uint64_t fragment, uint64_t count) {
        (void)handle, (void)owner, (void)bytes, (void)length, (void)fragment, (void)count;
    }
    virtual void onStreamChanged(GroupHandle* handle, void* owner, uint32_t length, uint64_t fragment, uint64_t count) {
        (void)handle, (void)owner, (void)length, (void)fragment, (void)count;
    }
    // A fragment of the stream the handle plays was stored: its number.
    virtual void onStreamEvent(GroupHandle* handle, void* owner, uint64_t value) {
        (void)handle, (void)owner, (void)value;
    }
    // Object replication.
    virtual void onFetchRequestSent(GroupHandle* handle, void* owner, uint64_t index) {
        (void)handle, (void)owner, (void)index;
    }
    virtual void onFetchFailed(GroupHandle* handle, void* owner, uint64_t index) {
        (void)handle, (void)owner, (void)index;
    }
    virtual void onObjectRequested(GroupHandle* handle, void* owner, uint64_t index, int32_t request) {
        (void)handle, (void)owner, (void)index, (void)request;
    }
    virtual void onFetchResult(GroupHandle* handle, void* owner, uint64_t index, const uint8_t* bytes,
                               uint32_t length) {
        (void)handle, (void)owner, (void)index, (void)bytes, (void)length;
    }
};

// The nineteen values of a multicast stream's statistics, in their script order.
struct MulticastInfo {
    double sendDataBytesPerSecond = 0;
    double sendControlBytesPerSecond = 0;
    double receiveDataBytesPerSecond = 0;
    double receiveControlBytesPerSecond = 0;
    uint64_t bytesPushedToPeers = 0;
    uint64_t fragmentsPushedToPeers = 0;
    uint64_t bytesRequestedByPeers = 0;
    uint64_t fragmentsRequestedByPeers = 0;
    uint64_t bytesPushedFromPeers = 0;
    uint64_t fragmentsPushedFromPeers = 0;
    uint64_t bytesRequestedFromPeers = 0;
    uint64_t fragmentsRequestedFromPeers = 0;
    double sendControlBytesPerSecondToServer = 0;
    double receiveDataBytesPerSecondFromServer = 0;
    uint64_t bytesReceivedFromServer = 0;
    uint64_t fragmentsReceivedFromServer = 0;
    double receiveDataBytesPerSecondFromIPMulticast = 0;
    uint64_t bytesReceivedFromIPMulticast = 0;
    uint64_t fragmentsReceivedFromIPMulticast = 0;
};

// A connected neighbour: its group address and the peer ID of its endpoint, as lower-case
// hexadecimal texts; ordered and equal by the address alone.
struct NeighborEntry {
    std::string groupAddress;
    std::string peerId;
    bool operator<(const NeighborEntry& other) const { return groupAddress < other.groupAddress; }
};

// One group joined by one or more handles.
class JoinedGroup : public RtmfpObject {
public:
    JoinedGroup(GroupRegistry* registry, std::string keyText, uint8_t flags);
    ~JoinedGroup() override;

    enum Flag : uint8_t {
        kClosed = 1,
        kRouting = 2,
        kMulticast = 4,
        kObjectReplication = 8,
        kPosting = 16,
        kIPMulticastMemberUpdates = 32
    };

    const std::string& keyText() const { return m_keyText; }
    RtmfpGroup* group() const { return m_group; }
    // The library's group, joined with this object as its callbacks (retained).
    void setGroup(RtmfpGroup* group);
    bool isClosed() const { return (m_flags & kClosed) != 0; }
    void addHandle(GroupHandle* handle);
    void removeHandle(GroupHandle* handle);
    // A member and where it may be reached: with mode 0 it is tried as a neighbour, 1 also kept
    // as one, 2 only remembered. The origin tells how the addresses were learnt.
    bool addMemberHint(const std::vector<uint8_t>& peerId, const std::vector<sockaddr_storage>& addresses,
                       int32_t mode = 0, uint8_t origin = kOriginHinted);
    static constexpr uint8_t kOriginHinted = 1;
    static constexpr uint8_t kOriginServer = 3;
    void close();
    // The connected neighbours, by group address.
    const std::set<NeighborEntry>& neighbors() const { return m_neighbors; }

    // The longest posting the group keeps and forwards.
    static constexpr uint32_t kMaxPostingBytes = 16384;

    // The library's reports of this group (through the registry's GroupEventAdapter).
    void onNeighborConnected(RtmfpGroup* group, const UInt256& address, const Certificate* certificate);
    void onNeighborDisconnected(RtmfpGroup* group, const UInt256& address, const Certificate* certificate);
    bool onPostingReceived(RtmfpGroup* group, const uint8_t* bytes, uint32_t length);
    void onRoutedMessage(RtmfpGroup* group, const UInt256& from, bool local, const uint8_t* bytes, uint32_t length);
    void onCoverageChanged(RtmfpGroup* group);
    void onStreamAnnounced(RtmfpGroup* group, MulticastSubscriber* stream);
    void onStreamMessage(RtmfpGroup* group, MulticastSubscriber* stream, void* owner, const uint8_t* bytes,
                         uint32_t length, uint64_t first, uint64_t count);
    void onStreamEnd(RtmfpGroup* group, MulticastSubscriber* stream, void* owner, bool final);
    void onStreamGone(RtmfpGroup* group, MulticastSubscriber* stream);
    // A fragment of a stream was stored for the first time: the handles that play it hear its
    // number.
    void onStreamEvent(RtmfpGroup* group, MulticastStream* stream, void* streamContext, uint64_t number);
    bool onFetchAllowed(RtmfpGroup* group, uint64_t index);
    void onFetchFailed(RtmfpGroup* group, uint64_t index);
    void onObjectRequested(RtmfpGroup* group, uint64_t index, int32_t request);
    bool onFetchResult(RtmfpGroup* group, uint64_t index, const uint8_t* bytes, uint32_t length);

    // Multicast streams, for the handles.
    bool multicastEnabled() const { return (m_flags & kMulticast) != 0; }
    void addWaiting(GroupHandle* handle);
    void removeWaiting(GroupHandle* handle);
    void stopListening(GroupHandle* handle, MulticastStream* stream);
    uint64_t libraryStreamCount() const { return m_streamCount; }
    size_t streamNameCount() const { return m_streamsByName.size(); }
    // The names of the streams known, for a handle's replay.
    std::vector<std::string> streamNames() const;

    // The group's flows to the connection's server (GroupServerFlows.cpp): the channel named by
    // the group ID on the server flow's session, the push flows of streams the server offers and
    // the streams the groupspec announces.
    void openServerChannel(const uint8_t groupId[32], RecvFlow* serverFlow);
    void addPendingStreams(const std::vector<std::vector<uint8_t>>& announcements);
    void startPendingStreams();
    void onFlowOpened(RecvFlow* flow);
    void onServerChannelMessage(const uint8_t* bytes, uint32_t length);
    void onFetchFlowMessage(RecvFlow* flow, FetchFlowRecord* record, const uint8_t* bytes, uint32_t length);
    void onFlowClosed(RecvFlow* flow, FetchFlowRecord* record);
    void onFetchRequest(MulticastStream* stream, uint64_t number);
    void sendFetchReport(FetchFlowRecord* record);
    // A member the server named (32-byte peer ID), reached through the server's address.
    bool addServerHint(const std::vector<uint8_t>& peerId, int32_t mode);
    void onStreamFetchFromServer(RtmfpGroup* group, MulticastStream* stream, void* streamContext, uint64_t number);
    const FetchFlowRecord* fetchRecord(const MulticastStream* stream) const;
    SendFlow* serverChannel() const { return m_serverChannel; }
    RecvFlow* serverChannelIn() const { return m_serverChannelIn; }
    size_t fetchRecordCount() const { return m_fetchRecords.size(); }

    // IP multicast (GroupIPMulticast.cpp): the keys from the groupspec's prefix, the multicast
    // groups it names (each registered once, announced to when member updates are on), and a
    // datagram that arrived on one of their sockets.
    bool setIPMulticastKeys(std::string_view prefix);
    void addIPMulticastAddresses(const std::vector<GroupspecMulticastAddress>& addresses);
    void onMulticastDatagram(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from);
    // What arrived by IP multicast for a stream the group knows (counted from its announcement);
    // null for any other.
    const StreamTraffic* streamTraffic(const MulticastStream* stream) const;
    uint32_t announcementBurst() const { return m_ipMulticast.burst; }

private:
    GroupFlowAdapter* flowAdapter();
    void noteDelivered(MulticastStream* stream, uint32_t bytes, uint64_t first, uint64_t count);
    void dropFetchRecord(MulticastStream* stream);
    void closeServerFlows();
    static void onPendingStreamsTimer(Timer* timer, uint32_t now, void* group);
    static void onAnnounceTimer(Timer* timer, uint32_t now, void* group);
    void announce();
    void armAnnouncement(uint32_t delay);
    uint32_t randomNumber() const;
    void closeIPMulticast();

    template <typename Call>
    void forEachOpenHandle(const Call& call);
    void neighborEvent(const UInt256& address, const Certificate* certificate, bool connected);

    GroupRegistry* m_registry;  // outlives its groups: closeAll ends them first
    std::string m_keyText;
    RtmfpGroup* m_group = nullptr;  // retained
    std::vector<GroupHandle*> m_handles;
    std::set<NeighborEntry> m_neighbors;
    uint8_t m_flags;

    // Every library stream known by name, and the handles that play each.
    struct StreamEntry {
        std::string name;
        std::vector<GroupHandle*> listeners;
    };
    std::map<MulticastSubscriber*, StreamEntry> m_streams;  // retained
    std::map<std::string, std::vector<MulticastSubscriber*>> m_streamsByName;
    std::vector<GroupHandle*> m_waiting;
    uint64_t m_streamCount = 0;

    // Server flows: the adapter holds every flow below.
    GroupFlowAdapter* m_flowAdapter = nullptr;  // owned
    SendFlow* m_serverChannel = nullptr;
    RecvFlow* m_serverChannelIn = nullptr;
    std::vector<RecvFlow*> m_fetchFlows;                          // accepted, stream not yet named
    std::map<MulticastStream*, FetchFlowRecord*> m_fetchRecords;  // retained
    std::vector<std::vector<uint8_t>> m_pendingStreams;
    Timer* m_pendingTimer = nullptr;
    GroupIPMulticastState m_ipMulticast;
};

// One user's membership of a group.
class GroupHandle : public RtmfpObject {
public:
    enum Flag : uint8_t {
        kOpen = 1,
        kReplayed = 2,
        kStreamChanged = 4,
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
    bool mayRoute() const { return (m_flags & kRouting) != 0; }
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
    // Object replication; false without the right or an open group.
    bool updateHaveObjects(uint64_t start, uint64_t end, bool add);
    bool updateWantObjects(uint64_t start, uint64_t end, bool add);
    bool writeRequestedObject(int32_t request, const uint8_t* bytes, uint32_t length);
    bool denyRequestedObject(int32_t request);
    // Leaves the group; the last handle's leaving closes the group.
    void close();
    // Once per handle (after its join is reported, or at its first neighbour event): the group's
    // neighbours so far, each as a neighbour connect.
    void replayGroupState();
    bool replayed() const { return (m_flags & kReplayed) != 0; }

    // Multicast streams of the group. The name is the stream's name in the group.
    bool publish(std::string_view name);
    void stopPublishing();
    // Stops playing and, with a name, waits for a stream of that name.
    bool play(const std::string* name);
    bool sendStreamMessage(const uint8_t* bytes, uint32_t length);
    // The six settings by their index (groupops::MulticastSetting), durations in milliseconds.
    uint32_t setting(int32_t index) const;
    void setSetting(int32_t index, uint32_t value);
    // False without a publisher or a played stream.
    bool multicastInfo(MulticastInfo* info) const;
    MulticastPublisher* publisher() const { return m_publisher; }
    MulticastStream* attachedStream() const { return m_attached; }
    const std::string* wantedName() const { return m_wanted ? &*m_wanted : nullptr; }

    // For the group.
    bool attachStream(MulticastStream* stream, const std::string& name);
    void onStreamData(MulticastStream* stream, const uint8_t* bytes, uint32_t length, uint64_t fragment,
                      uint64_t count);
    void onStreamGone(MulticastStream* stream);
    static constexpr uint32_t kAttachSlack = 5000;
    static constexpr uint32_t kPublisherLiveness = 300000;
    static constexpr uint32_t kHeartbeatPeriod = 60000;

private:
    RtmfpGroup* replicating() const;
    void leave();
    static void onAttachTimer(Timer* timer, uint32_t now, void* handle);
    void applySettings(MulticastStream* stream) const;
    void cancelAttachTimer();

    JoinedGroup* m_group;  // retained
    void* m_owner;
    GroupEventSink* m_sink;
    uint8_t m_flags;
    MulticastPublisher* m_publisher = nullptr;  // retained
    MulticastStream* m_attached = nullptr;      // retained
    std::optional<std::string> m_wanted;
    Timer* m_attachTimer = nullptr;
    uint32_t m_settings[6] = {4, 8000, 2000, 100, 2500, 0};
};

class GroupRegistry : public RtmfpObject {
public:
    explicit GroupRegistry(Instance* instance, GroupSocketHost* socketHost = nullptr);
    ~GroupRegistry() override;

    Instance* instance() const { return m_instance; }
    // The connection's flow from its server (retained; null for none), and the server's address.
    void setServerFlow(RecvFlow* flow);
    RecvFlow* serverFlow() const { return m_serverFlow; }
    bool serverAddress(sockaddr_storage* out) const;
    // A new handle on the group the groupspec names (joined on first use); null when the text does
    // not parse, the sink is missing or the library refuses the group. A missing or wrong password
    // only withholds the right it guards.
    GroupHandle* joinGroup(std::string_view groupspec, void* owner, GroupEventSink* sink);
    void closeAll();
    size_t groupCount() const { return m_groups.size(); }
    // A joined group leaving the registry.
    void forget(JoinedGroup* group);

    static constexpr uint64_t kPeerLifetime = 360000;
    // Bootstrap peers are tried as neighbours while the group has fewer.
    static constexpr size_t kBootstrapNeighbors = 10;

    // IP multicast sockets, by socket id (an index that stays valid: a removed record leaves a
    // hole). A datagram on a socket goes to the group that registered it.
    GroupSocketHost* socketHost() const { return m_socketHost; }
    int32_t addMulticastRecord(const IPMulticastAddress& record);
    IPMulticastAddress* multicastRecord(int32_t socketId);
    void removeMulticastRecord(int32_t socketId);
    void onMulticastDatagram(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from, int32_t socketId);
    // This member's own 32-byte peer ID.
    const std::vector<uint8_t>& ownPeerId() const { return m_ownPeerId; }
    // The stream factory of every group joined here.
    BufferAdapter* bufferAdapter() const { return m_bufferAdapter; }

private:
    Instance* m_instance;
    GroupSocketHost* m_socketHost;
    std::vector<uint8_t> m_ownPeerId;
    std::vector<IPMulticastAddress> m_multicastRecords;
    std::map<std::string, JoinedGroup*> m_groups;  // retained
    RecvFlow* m_serverFlow = nullptr;
    BufferAdapter* m_bufferAdapter;     // owned
    GroupEventAdapter* m_eventAdapter;  // owned
};

template <typename Call>
inline void JoinedGroup::forEachOpenHandle(const Call& call) {
    // A sink may close its handle (or others) while it hears the event.
    std::vector<GroupHandle*> handles = m_handles;
    for (GroupHandle* handle : handles) handle->retain();
    for (GroupHandle* handle : handles) {
        if (handle->isOpen() && handle->sink() != nullptr) call(handle);
    }
    for (GroupHandle* handle : handles) handle->release();
}
