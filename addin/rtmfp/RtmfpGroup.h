#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "rtmfp/GroupControlMessage.h"
#include "rtmfp/RangeSet.h"
#include "rtmfp/UInt256.h"

class Certificate;
class GroupManager;
class GroupNeighbor;
class Instance;
class MulticastPublisher;
class MulticastStream;
class MulticastStreamFactory;
class MulticastSubscriber;
class RecvFlow;
class ReplicationRequest;
class RtmfpGroup;
class Timer;

// What the owner of a group hears from it, always on the instance's thread and with no lock held.
class RtmfpGroupCallbacks {
public:
    virtual ~RtmfpGroupCallbacks() = default;
    virtual void onGroupClosed(RtmfpGroup* group, void* context, int32_t a, int32_t b, int32_t c) {
        (void)group, (void)context, (void)a, (void)b, (void)c;
    }
    virtual void onNeighborConnected(RtmfpGroup* group, void* context, const UInt256& address,
                                     const Certificate* certificate) {
        (void)group, (void)context, (void)address, (void)certificate;
    }
    virtual void onNeighborDisconnected(RtmfpGroup* group, void* context, const UInt256& address,
                                        const Certificate* certificate) {
        (void)group, (void)context, (void)address, (void)certificate;
    }
    virtual void onCoverageChanged(RtmfpGroup* group, void* context) { (void)group, (void)context; }
    virtual void onRoutedMessage(RtmfpGroup* group, void* context, const UInt256& from, bool local,
                                 const uint8_t* bytes, uint32_t length) {
        (void)group, (void)context, (void)from, (void)local, (void)bytes, (void)length;
    }
    // True: keep passing the message on.
    virtual bool onPostingReceived(RtmfpGroup* group, void* context, const uint8_t* bytes, uint32_t length) {
        (void)group, (void)context, (void)bytes, (void)length;
        return true;
    }

    // Multicast streams. A neighbour announced a stream not known here.
    virtual void onStreamAnnounced(RtmfpGroup* group, void* context, MulticastSubscriber* stream) {
        (void)group, (void)context, (void)stream;
    }
    // A fragment of an attached stream was stored.
    virtual void onStreamFragment(RtmfpGroup* group, void* context, MulticastStream* stream, void* streamContext,
                                  uint64_t number) {
        (void)group, (void)context, (void)stream, (void)streamContext, (void)number;
    }
    // No neighbour can supply the fragment in time: the server is to be asked.
    virtual void onStreamFetchFromServer(RtmfpGroup* group, void* context, MulticastStream* stream, void* streamContext,
                                         uint64_t number) {
        (void)group, (void)context, (void)stream, (void)streamContext, (void)number;
    }
    // A whole message of a played stream, from its first fragment on.
    virtual void onStreamMessage(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner,
                                 const uint8_t* bytes, uint32_t length, uint64_t first, uint64_t count) {
        (void)group, (void)context, (void)stream, (void)owner, (void)bytes, (void)length, (void)first, (void)count;
    }
    // The stream's publisher ended it (final false) or it fell silent (final true).
    virtual void onStreamEnd(RtmfpGroup* group, void* context, MulticastSubscriber* stream, void* owner, bool final) {
        (void)group, (void)context, (void)stream, (void)owner, (void) final;
    }
    // A stream announced here closed (ended, silent or with the group).
    virtual void onStreamGone(RtmfpGroup* group, void* context, MulticastSubscriber* stream) {
        (void)group, (void)context, (void)stream;
    }

    // Object replication. Whether the wanted object may be requested now.
    virtual bool onFetchAllowed(RtmfpGroup* group, void* context, uint64_t index) {
        (void)group, (void)context, (void)index;
        return true;
    }
    virtual void onFetchFailed(RtmfpGroup* group, void* context, uint64_t index) {
        (void)group, (void)context, (void)index;
    }
    // A neighbour asks for an object this member has: answer with writeRequestedObject or
    // denyRequestedObject and the request number.
    virtual void onObjectRequested(RtmfpGroup* group, void* context, uint64_t index, int32_t request) {
        (void)group, (void)context, (void)index, (void)request;
    }
    // False: the object is wanted again.
    virtual bool onFetchResult(RtmfpGroup* group, void* context, uint64_t index, const uint8_t* bytes,
                               uint32_t length) {
        (void)group, (void)context, (void)index, (void)bytes, (void)length;
        return true;
    }
};

// One known member of a group.
struct GroupPeerRecord {
    enum Flag : uint8_t { kConnected = 1, kSeen = 2, kExplicit = 4, kHintOnly = 8 };
    std::vector<uint8_t> peerId;
    UInt256 address;
    GroupNeighbor* neighbor = nullptr;  // retained
    std::vector<groupcontrol::Address> addresses;
    uint64_t lastSeen = 0;
    uint64_t backoffStart = 0;
    uint64_t backoffLength = 64;
    uint8_t flags = 0;
};

// One posted message this member knows of.
struct GroupMessageRecord {
    std::vector<uint8_t> id;
    uint32_t firstSeen = 0;
    std::optional<std::vector<uint8_t>> payload;
    std::optional<std::vector<uint8_t>> requestedFrom;  // peer id
    Timer* requestTimer = nullptr;
    std::set<std::vector<uint8_t>> holders;  // peer ids of the neighbours that announced it
    bool queued = false;
};

// One joined group: the ring of neighbours around the own group address, the table of known
// members, the choice of neighbours and its timers, routing toward a group address and posting.
// Runs on the instance's thread only; nothing here is locked.
class RtmfpGroup : public RtmfpObject {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint32_t kExact = 0;
    static constexpr uint32_t kNearest = 1;
    static constexpr uint32_t kLowestLatencyCount = 6;
    static constexpr uint32_t kFetchDelay = 350;
    static constexpr uint32_t kMessageLifetime = 300000;
    static constexpr uint32_t kRequestWindow = 120000;
    // Known members at most: a neighbour whose membership would pass it is dropped.
    static constexpr size_t kMaxPeers = 4096;
    // Posted messages known at most (each is kept five minutes): a neighbour announcing or sending
    // one more is dropped, and the own posts wait for room.
    static constexpr size_t kMaxMessages = 4096;
    // Handshakes this member starts on its own at once (a membership list names whatever addresses
    // it likes): neighbours being opened, and of those, the ones trying any one address.
    static constexpr size_t kMaxDialing = 8;
    static constexpr size_t kMaxDialingPerAddress = 2;

    RtmfpGroup(Instance* instance, GroupManager* manager, const Bytes& groupId, const Bytes* key,
               RtmfpGroupCallbacks* callbacks, void* context);
    ~RtmfpGroup() override;

    bool startTimers();
    void close();
    void closeWithReason(int32_t a, int32_t b, int32_t c);
    bool isClosed() const { return m_closed; }

    uint32_t receiveMode() const { return m_receiveMode; }
    void setReceiveMode(uint32_t mode);
    double estimatedMemberCount() const;
    size_t neighborCount() const { return m_ring.size(); }
    UInt256 groupAddress() const;
    void* userContext() const { return m_context; }
    void setUserContext(void* context) { m_context = context; }
    Instance* instance() const { return m_instance; }
    GroupManager* manager() const { return m_manager; }
    void setPeerLifetime(uint64_t ms) { m_peerLifetime = ms; }
    uint64_t peerLifetimeSeconds() const { return (m_peerLifetime + 999) / 1000; }
    const Bytes& groupId() const { return m_groupId; }
    const Bytes* key() const { return m_key ? &*m_key : nullptr; }
    bool isOverloaded() const { return m_overloaded; }
    void localCoverage(UInt256* from, UInt256* to) const { from->assign(m_coverFrom), to->assign(m_coverTo); }
    // The established neighbours, clockwise from the own address.
    const std::vector<GroupNeighbor*>& ring() const { return m_ring; }

    bool addPeer(const Bytes& peerId, const std::vector<groupcontrol::Address>& addresses, int32_t kind);
    bool addLocalAddress(const sockaddr* address, uint8_t origin);
    int32_t sendToNearest(const UInt256& target, const UInt256& from, const UInt256& to, const uint8_t* bytes,
                          uint32_t length, const void* deadline);
    int32_t sendToNeighbors(int32_t mode, const uint8_t* bytes, uint32_t length, const void* deadline);
    double routingSendBytesPerSecond() const;
    double routingReceiveBytesPerSecond() const;
    // Posting data and control sent, posting data and control received, routing sent and
    // received, object replication sent and received, in bytes per second over the neighbours.
    void statistics(double out[8]) const;

    // For neighbours and the group manager.
    GroupPeerRecord* peerRecord(const Bytes& peerId, bool create);
    bool touch(GroupPeerRecord* record, uint64_t seconds);
    void mergeAddresses(GroupPeerRecord* record, const std::vector<groupcontrol::Address>& addresses, bool replace);
    void onNeighborEstablished(GroupNeighbor* neighbor);
    void onNeighborClosed(GroupNeighbor* neighbor, bool wasEstablished);
    // Closed neighbours whose replication flow still brings objects (retained until they end).
    void addLingering(GroupNeighbor* neighbor);
    void removeLingering(GroupNeighbor* neighbor);
    size_t lingeringCount() const { return m_lingering.size(); }
    bool selectNeighbors(std::vector<GroupPeerRecord*>* result, const UInt256& target, int32_t mode);
    void bootstrap();
    void collectAddresses(std::vector<groupcontrol::Address>* out) const;
    void deliverRouted(const UInt256& from, const uint8_t* bytes, uint32_t length);
    bool verifyJoinProof(RecvFlow* flow, const uint8_t* proof, uint32_t length) const;
    bool acceptIncomingNeighbor(RecvFlow* flow, bool addressed);
    void recomputeCoverage(bool notify);
    GroupNeighbor* neighborFor(const Bytes& peerId) const;
    size_t peerCount() const { return m_peers.size(); }
    size_t dialingCount() const;
    // The addresses not yet tried by kMaxDialingPerAddress neighbours being opened.
    std::vector<groupcontrol::Address> dialableAddresses(const std::vector<groupcontrol::Address>& addresses) const;
    uint64_t seconds() const;

    // Posting.
    static bool isPostSizeAllowed(uint32_t length) { return length < 16385; }
    bool post(const uint8_t* bytes, uint32_t length, bool doNotForward);
    bool receivePost(const uint8_t* bytes, uint32_t length, GroupNeighbor* from, bool doNotForward);
    GroupMessageRecord* messageRecord(const Bytes& id, bool create);
    size_t messageCount() const { return m_messages.size(); }
    bool messageTableFull() const { return m_messages.size() >= kMaxMessages; }
    void scheduleFetch(GroupMessageRecord* record);
    void onRequestRefused(GroupMessageRecord* record);

    // Object replication.
    static constexpr uint32_t kLowestFirst = 0;
    static constexpr uint32_t kRarestFirst = 2;
    static constexpr uint32_t kRarityLifetime = 10000;
    void setHave(uint64_t begin, uint64_t end, bool add);
    void setWant(uint64_t begin, uint64_t end, bool add);
    void addHaveObjects(uint64_t begin, uint64_t end);
    void removeHaveObjects(uint64_t begin, uint64_t end);
    void addWantObjects(uint64_t begin, uint64_t end);
    void removeWantObjects(uint64_t begin, uint64_t end);
    void writeRequestedObject(int32_t request, const uint8_t* bytes, uint32_t length);
    void denyRequestedObject(int32_t request);
    uint32_t replicationStrategy() const { return m_strategy; }
    void setReplicationStrategy(uint32_t value);
    bool wantsNothing() const { return m_want.isEmpty(); }
    const RangeSet& haveSet() const { return m_have; }
    const RangeSet& wantSet() const { return m_want; }
    const RangeSet& requestedSet() const { return m_requested; }
    // True when the request went to the owner; false when it was denied at once.
    bool onObjectRequest(ReplicationRequest* request);
    void onObjectData(uint64_t index, const uint8_t* bytes, uint32_t length);
    void onObjectDenied(uint64_t index, GroupNeighbor* neighbor);
    void refreshRarity();
    // The next index to ask of this neighbour among candidates (not empty).
    uint64_t chooseIndex(const RangeSet& candidates);
    bool fetchAllowed(uint64_t index);
    void markRequested(uint64_t index) { m_requested.add(index); }

    // Multicast streams, registered by their 32-byte ids. The registry holds a reference on
    // each; a caller that keeps one past its close retains it.
    static constexpr uint32_t kStreamIdBytes = 32;
    RtmfpGroupCallbacks* streamCallbacks() const;
    // The owner's stream factory (retained); false for none.
    bool setStreamFactory(MulticastStreamFactory* factory);
    MulticastStreamFactory* streamFactory() const { return m_streamFactory; }
    // A publisher of the owner's stream context, whose owner metadata the stream factory gives;
    // null when the factory refuses or no id can be drawn.
    MulticastPublisher* publishStream(const void* context);
    // The stream a neighbour's announcement names, registered on first sight; null on failure.
    MulticastStream* streamFromAnnouncement(const uint8_t* bytes, uint32_t length);
    MulticastSubscriber* findStream(const uint8_t* id, uint32_t length) const;
    void unregisterStream(MulticastStream* stream, const Bytes& id);
    size_t streamCount() const { return m_streams.size(); }

private:
    // Runs step on every ring neighbour, each held while the group and the ring may change.
    void forEachRingNeighbour(const std::function<void(GroupNeighbor*)>& step);
    bool connectTo(const Bytes& peerId);
    GroupNeighbor* newNeighbor(const Bytes& peerId);
    void openSelected();
    void maintain();
    bool backedOff(const GroupPeerRecord& record) const;
    bool considered(const GroupPeerRecord& record, int32_t mode) const;
    bool stale(const GroupPeerRecord& record) const;
    double uniform();
    void fetch(GroupMessageRecord* record);
    void startPushTimer();
    void cancelTimers();
    template <typename Visit>
    void forEachStream(Visit visit);
    static void onSelectionTimer(Timer* timer, uint32_t now, void* group);
    static void onPeerTableTimer(Timer* timer, uint32_t now, void* group);
    static void onPushTimer(Timer* timer, uint32_t now, void* group);
    static void onFetchTimer(Timer* timer, uint32_t now, void* group);
    static void onExpiryTimer(Timer* timer, uint32_t now, void* group);
    static void onRequestTimer(Timer* timer, uint32_t now, void* group);

    Instance* m_instance;
    GroupManager* m_manager;
    RtmfpGroupCallbacks* m_callbacks;
    void* m_context;
    MulticastStreamFactory* m_streamFactory;  // retained
    Bytes m_groupId;
    std::optional<Bytes> m_key;
    UInt256 m_own;
    std::map<Bytes, GroupNeighbor*> m_neighbors;  // retained
    std::vector<GroupNeighbor*> m_lingering;      // retained
    std::map<Bytes, std::unique_ptr<GroupPeerRecord>> m_peers;
    std::vector<GroupNeighbor*> m_ring;
    std::vector<groupcontrol::Address> m_localAddresses;
    uint32_t m_lastSelection;
    uint64_t m_bootstraps = 0;
    uint64_t m_peerLifetime = 3600000;
    bool m_closed = false;
    bool m_overloaded = false;
    uint32_t m_receiveMode = kNearest;
    UInt256 m_coverFrom;
    UInt256 m_coverTo;
    Timer* m_selectionTimer = nullptr;
    Timer* m_peerTableTimer = nullptr;

    std::map<Bytes, std::unique_ptr<GroupMessageRecord>> m_messages;
    std::vector<Bytes> m_fetchQueue;
    std::vector<Bytes> m_ageList;
    std::vector<Bytes> m_fetchNeighbors;  // peer ids
    std::vector<Bytes> m_pushNeighbors;
    Timer* m_fetchTimer = nullptr;
    Timer* m_pushTimer = nullptr;
    Timer* m_expiryTimer = nullptr;

    std::map<Bytes, MulticastStream*> m_streams;  // retained

    RangeSet m_want;
    RangeSet m_have;
    RangeSet m_requested;
    std::map<int32_t, ReplicationRequest*> m_requestQueue;  // retained, by request number
    int32_t m_nextRequest = 1;
    uint32_t m_strategy = kLowestFirst;
    CountedRangeSet m_rarity;
    uint32_t m_rarityTime = 0;
};
