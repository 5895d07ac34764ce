#pragma once
// The player's side of one RTMFP connection: the UDP sockets, the network loop on the
// connection's own thread, and the RTMFP instance behind them. The player thread reaches the
// loop only through its wake-up channels, the work queue and synchronous calls; results come
// back through the owner's events.

#include <netinet/in.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/groupcore/GroupRegistry.h"
#include "core/rtmfp_interface/FlowMessage.h"
#include "core/rtmfp_interface/TeleStreamFlows.h"
#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/FlowMetadataCodec.h"
#include "rtmfp/Instance.h"
#include "rtmfp/RandomSource.h"
#include "rtmfp/RtmfpHost.h"
#include "rtmfp/RtmfpListener.h"
#include "rtmfp/TurnClient.h"

// One record for the player thread's event queue; which fields count depends on the type.
struct RtmfpEvent {
    static constexpr int32_t kFetch = 0;
    static constexpr int32_t kObjectRequest = 1;
    static constexpr int32_t kFetchResult = 2;
    static constexpr int32_t kStreamReset = 3;
    static constexpr int32_t kPostingNotify = 4;
    static constexpr int32_t kSendToNotify = 5;
    static constexpr int32_t kStreamPublishNotify = 7;
    static constexpr int32_t kLocalCoverageNotify = 8;
    static constexpr int32_t kNeighbor = 9;
    static constexpr int32_t kSendPeerInfo = 11;
    int32_t type = 0;
    // The script group object the event is for; cleared when that group is closed first.
    void* target = nullptr;
    TeleStreamFlows* stream = nullptr;  // the group stream a reset is for
    std::string code;
    std::string peerId;  // a neighbour's peer ID
    std::string from;    // a routed message's sender's group address
    bool fromLocal = false;
    std::string neighbor;   // a neighbour's group address
    std::string name;       // a multicast stream's name
    uint64_t index = 0;     // a replicated object's index
    int32_t requestId = 0;  // the number to answer a neighbour's object request with
    std::vector<uint8_t> bytes;
};

// A script group object as the target of its group's events: the `owner` the group operations
// are given is one of these. Called on the player thread as the socket drains its queue.
class RtmfpGroupTarget {
public:
    virtual ~RtmfpGroupTarget() = default;
    virtual void OnRtmfpGroupStatus(const std::string& code, const std::string& level) = 0;
    virtual void OnRtmfpGroupEvent(const RtmfpEvent& event) = 0;
};

// Serverless connections of one host, by peer ID: each announces its loopback address once
// connected (on its connect thread); a peer named without addresses is looked up (player thread).
class RtmfpPeerDirectory {
public:
    virtual ~RtmfpPeerDirectory() = default;
    virtual void Announce(const std::string& peerId, const sockaddr_storage& address) = 0;
    virtual std::vector<sockaddr_storage> LookUp(const std::string& peerId) = 0;
};

// What the owner (the connection's socket) hears from the network thread; it hands both to the
// player thread.
class RtmfpConnectionEvents {
public:
    virtual ~RtmfpConnectionEvents() = default;
    virtual void PostRtmfpStatus(const std::string& code, const std::string& level) = 0;
    virtual void QueueRtmfpEvent(const RtmfpEvent& event) = 0;
    // A status event of one script group object (network thread).
    virtual void PostRtmfpGroupStatus(void* target, const std::string& code, const std::string& level) {
        (void)target, (void)code, (void)level;
    }
    // Events still queued for `target` lose it, since that group closed (network thread, while
    // the player thread waits for the close).
    virtual void DropRtmfpEventsFor(void* target) { (void)target; }
    // The control flow to the server opened and takes messages now (network thread, once).
    virtual void RtmfpServerFlowWritable() {}
    // An RTMP message the server sent on a connection-level flow (network thread).
    virtual void ReceiveRtmfpMessage(uint32_t streamId, const flowmessage::Message& message) {
        (void)streamId;
        (void)message;
    }
    // An RTMP message on one of a stream's flows, its stream ID the stream's (network thread).
    virtual void ReceiveRtmfpStreamMessage(TeleStreamFlows* stream, const flowmessage::Message& message) {
        (void)stream;
        (void)message;
    }
    // A flow a peer opened by itself waits to be taken as a stream or refused (network thread).
    virtual void RtmfpPeerFlowWaiting() {}
    // A stream's flows all closed (its peer went): it opens no flow again (network thread).
    virtual void RtmfpStreamEnded(TeleStreamFlows* stream) { (void)stream; }
    // The send pump: writes what waits for the connection's flows; true to be called again while
    // the flow stays writable (network thread).
    virtual bool RunRtmfpSendPump() { return false; }
};

// The player's random device as the library's random source.
class PlayerRandomSource : public RandomSource {
public:
    bool fill(void* bytes, uint32_t length) override;

private:
    SystemRandom m_device;
};

class RtmfpConnection : public RtmfpHost, public RtmfpListener {
public:
    enum State : int32_t { kCreated = 0, kConnected = 1, kClosing = 2, kClosed = 3 };
    static constexpr uint32_t kMaxDatagram = 5000;
    static constexpr uint32_t kMaxWait = 5000;
    static constexpr uint32_t kServerKeepalive = 90000;
    static constexpr uint32_t kServerRetransmitLimit = 120000;
    static constexpr uint32_t kRetransmitLimit = 45000;
    static constexpr uint32_t kKeepalivePeriod = 20000;
    static constexpr uint16_t kTurnPort = 3478;

    // The TURN client's delegate: the relay socket and the relay server's resolved addresses,
    // tried in turn when an allocation fails.
    class TurnRelayHost final : public TurnClientDelegate {
    public:
        explicit TurnRelayHost(RtmfpConnection* connection) : m_connection(connection) {}
        void onAllocated(TurnClient* client, void* user) override;
        void onAllocationFailed(TurnClient* client, void* user) override;
        bool sendDatagram(TurnClient* client, void* user, const uint8_t* data, uint32_t length,
                          const sockaddr* destination, uint32_t destinationLength) override;

    private:
        RtmfpConnection* m_connection;
    };

    RtmfpConnection();
    ~RtmfpConnection() override;
    RtmfpConnection(const RtmfpConnection&) = delete;
    RtmfpConnection& operator=(const RtmfpConnection&) = delete;

    // Player thread.
    void attach(RtmfpConnectionEvents* events) { m_events = events; }
    void requestClose();
    // Waits until connect has returned on the connect thread.
    void waitForConnect();
    std::string nearId();
    std::string farId();
    std::string nearNonce();
    std::string farNonce();
    uint32_t copyNearNonce(uint8_t* buffer, uint32_t capacity);
    // Group operations for a script group object `owner` (player thread; outside the connected
    // state nothing is done and the preset result comes back). Join: the handle, or null, with
    // "NetGroup.Connect.Success" or "NetGroup.Connect.Failed" for the owner.
    GroupHandle* joinGroup(const std::string& groupspec, void* owner);
    // Leaves the group; events still queued for the owner are dropped, also once the connection
    // is over.
    void closeGroup(GroupHandle* handle);
    bool groupPost(GroupHandle* handle, const uint8_t* bytes, uint32_t length);
    double groupEstimatedMemberCount(GroupHandle* handle);
    double groupNeighborCount(GroupHandle* handle);
    // The group's eight traffic rates in the order of the script's group info; zeros without a
    // group or connection.
    void groupStatistics(GroupHandle* handle, double out[8]);
    // Where a script names a peer by its ID alone and no server introduces it, tests of
    // serverless connections on one host let them find each other through this directory; the
    // product installs none.
    static void setPeerDirectory(RtmfpPeerDirectory* directory);
    // A neighbour to connect to, by peer ID, at the given addresses.
    bool groupAddNeighbor(GroupHandle* handle, const std::string& peerId,
                          const std::vector<sockaddr_storage>& addresses);
    // A member to remember, by peer ID, at the given addresses, without connecting to it now.
    bool groupAddMemberHint(GroupHandle* handle, const std::string& peerId,
                            const std::vector<sockaddr_storage>& addresses);
    // A member's group address (64 hexadecimal digits; "" for bad text or when not connected).
    std::string groupConvertPeerIDToGroupAddress(GroupHandle* handle, const std::string& peerId);
    // The send result text; "error" at once for a null or unknown mode or without handle.
    std::string groupSendToNeighbor(GroupHandle* handle, const uint8_t* bytes, uint32_t length, const char* mode);
    // Toward the member nearest `groupAddress` (64 hexadecimal digits), forwarded only within the
    // range `from`..`to` (both empty: the whole ring); "error" for an address that is not one or
    // for one bound alone.
    std::string groupSendToNearest(GroupHandle* handle, const uint8_t* bytes, uint32_t length,
                                   const std::string& groupAddress, const std::string& from, const std::string& to);
    // "exact" or "nearest" ("" when not connected); another text changes nothing.
    std::string groupReceiveMode(GroupHandle* handle);
    // Object replication; false without the right or a group.
    bool groupUpdateObjects(GroupHandle* handle, bool have, uint64_t start, uint64_t end, bool add);
    bool groupWriteRequestedObject(GroupHandle* handle, int32_t request, const uint8_t* bytes, uint32_t length);
    bool groupDenyRequestedObject(GroupHandle* handle, int32_t request);
    // "lowestFirst", "rarestFirst", or "error" for another value or without a group.
    std::string groupReplicationStrategy(GroupHandle* handle);
    // An unknown text does nothing.
    void setGroupReplicationStrategy(GroupHandle* handle, const char* strategy);
    void setGroupReceiveMode(GroupHandle* handle, const char* mode);
    // The ends of the part of the address ring this member answers for ("" when not connected).
    std::string groupLocalCoverageFrom(GroupHandle* handle);
    std::string groupLocalCoverageTo(GroupHandle* handle);

    // Runs `callback` on the network thread later (no answer).
    void queueWork(std::function<void()> callback);
    // Runs `callback` on the network thread and waits for it; false when the connection is not
    // connected (nothing ran).
    bool callOnNetworkThread(const std::function<void()>& callback);
    int32_t state() const { return m_state.load(); }
    bool serverless() const { return m_serverless; }
    bool serverConnected() const { return m_serverConnected.load(); }
    bool flowPumpActive() const { return m_flowPumpActive.load(); }
    // The server's control flow failed: the connection to the server is over.
    bool serverFlowFailed() const { return m_serverFlowFailed.load(); }
    // The bound port of the IPv4 or IPv6 socket (0 without one).
    uint16_t localPort(int family) const;
    // The TURN relay server (the administrator's RTMFPTURNProxy) to keep a relayed address on;
    // set before connect. The port is TURN's unless a test gives another.
    void setTurnProxy(const std::string& host, uint16_t port = kTurnPort) {
        m_turnProxy = host;
        m_turnPort = port;
    }
    bool relayAllocated() const { return m_relayAllocated.load(); }
    // The addresses peers may reach this client at, for the server's "setPeerInfo" (player
    // thread): the interfaces' addresses with the sockets' ports, then the relayed address.
    std::vector<std::string> peerAddresses();
    // Waits until the relay holds an allocation or `bound` passes; true when it holds.
    bool waitForRelayAllocated(std::chrono::milliseconds bound);

    // The connect thread: connect, then run until closed.
    bool connect(const std::string& host, uint16_t port, const std::string& url);
    int32_t run();
    void onServerConnected();
    // Network thread only.
    Instance* instance() const { return m_instance; }
    SendFlow* controlFlow() const { return m_controlFlow; }
    // Streams on a groupspec (player thread): publishing into the group under a name (at most 64
    // bytes of it), stopping, and playing the stream of a name (none stops). False when the stream
    // has no group or the group refuses.
    bool groupStreamPublish(TeleStreamFlows* stream, const std::string& name);
    void groupStreamUnpublish(TeleStreamFlows* stream);
    bool groupStreamPlay(TeleStreamFlows* stream, const std::string* name);
    // A group stream's multicast setting by index in the script's units (0 without a group),
    // set on the network thread; its nineteen statistics in the script's order.
    double groupStreamSetting(TeleStreamFlows* stream, int32_t index);
    void setGroupStreamSetting(TeleStreamFlows* stream, int32_t index, double value);
    bool groupStreamMulticastInfo(TeleStreamFlows* stream, double values[19]);
    // A stream's send flows as its statistics read them (player thread): the smoothed round-trip
    // time (ms) of the first flow class that has a flow, and the delivery ratio of one class's
    // flow; false when there is no such flow.
    bool streamFlowSmoothedRtt(TeleStreamFlows* stream, uint32_t* srtt);
    bool streamFlowDeliveryRatio(TeleStreamFlows* stream, int32_t flowClass, double* ratio);
    static constexpr size_t kMaxStreamName = 64;

    // The groups joined on this connection (from connect until the loop ends).
    GroupRegistry* groupRegistry() const { return m_groupRegistry; }
    // The IP multicast sockets open for the groups (network thread).
    size_t multicastSocketCount() const { return m_multicastHost.count(); }
    // Writes a connection-level RTMP message on the control flow, fully reliably; false while
    // closing or without a control flow. A flow not writable yet still takes it.
    bool sendMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t length);
    // Pings every open session now, after the server saw this client's address change.
    void onAddressChange() {
        if (m_instance != nullptr) m_instance->sendKeepalivesNow();
    }
    // The machine's network changed (any thread): the relay allocates again on its current
    // server, and the server hears the peer addresses anew.
    void onNetworkChange();
    // The server session's keepalive period (ms), as the server last set it.
    uint32_t serverKeepalive() const { return m_serverKeepalive; }

    // Stream flows. Network thread: the send flow of a stream's message class (or the control
    // flow without a stream), opened on first use; false on failure. `result` stays empty while
    // closing.
    bool GetOrCreateFlow(uint32_t streamId, int32_t flowClass, TeleStreamFlows* stream, SendFlow** result);
    // The stream with flows here whose message stream ID is this one, or none.
    TeleStreamFlows* flowStreamWithId(uint32_t streamId) const;
    // One of a stream's RTMP messages on the flow of its class, with the stream's delivery limits;
    // false when no flow takes it (closing, a closed peer, a peer's stream whose session is gone).
    bool sendMessage(TeleStreamFlows* stream, uint8_t type, uint32_t timestamp, const uint8_t* payload,
                     uint32_t length);
    // Every send flow the connection opened, newest first.
    const std::vector<SendFlow*>& sendFlows() const { return m_sendFlows; }
    // The context of the connection-level flows.
    MessageStream* controlStream() { return &m_controlStream; }

    // Player thread (synchronous calls; nothing happens outside the connected state).
    // Opens the stream's data and command flow.
    bool openStreamFlows(TeleStreamFlows* stream);
    // Lets the flow pump write what waits, then closes every flow of the stream; after this the
    // connection keeps nothing of it.
    void closeStreamFlows(TeleStreamFlows* stream);
    // Lets the flow pump write what waits, then closes the control flow.
    void releaseControlFlow();
    // A flow a peer opened, waiting for the player thread.
    struct WaitingPeerFlow {
        uint64_t entry = 0;
        uint64_t farStreamId = 0;
    };
    // The waiting flows not claimed yet; they are claimed by this call.
    std::vector<WaitingPeerFlow> claimWaitingPeerFlows();
    // Takes a waiting flow as the data and command flow of `stream` (a new peer stream), or
    // refuses it (closed) without one. False when the entry is not waiting any more.
    bool acceptPeerFlow(TeleStreamFlows* stream, uint64_t entry);
    // Peer streams accepted and not ended.
    int32_t sessionCount() const { return m_sessionCount.load(); }
    // Any thread: messages wait for the flows.
    void wakeFlowPump();

    // RtmfpHost.
    uint32_t now() override { return m_loopTime; }
    void post(int32_t type, RtmfpObject* object, void* argument) override;
    void wantWrite(int32_t interfaceId) override;
    bool sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t addressLength,
                      int32_t interfaceId) override;
    void onInstanceClosed() override;

    // RtmfpListener.
    void onRecvFlow(RecvFlow* flow) override;
    void onRecvFlowData(RecvFlow* flow, void* context, const uint8_t* bytes, uint32_t length, uint64_t sequence,
                        uint32_t fragments) override;
    void OnRecvFlowClose(RecvFlow* flow, void* context, int32_t reason) override;
    bool onSendFlowWritable(SendFlow* flow, void* context) override;
    void OnSendFlowException(SendFlow* flow, void* context, uint64_t code) override;

private:
    // The wake-up channels, in the loop's order.
    // Hands a script group's events to the owner as records for the group object.
    std::string groupCoverage(GroupHandle* handle, bool from);
    class NetGroupSink final : public GroupEventSink {
    public:
        explicit NetGroupSink(RtmfpConnection* connection) : m_connection(connection) {}
        void onNeighborConnected(GroupHandle* handle, void* owner, const std::string& groupAddress,
                                 const std::string& peerId) override;
        void onNeighborDisconnected(GroupHandle* handle, void* owner, const std::string& groupAddress,
                                    const std::string& peerId) override;
        void onPostingReceived(GroupHandle* handle, void* owner, const uint8_t* bytes, uint32_t length) override;
        void onRoutedMessage(GroupHandle* handle, void* owner, const std::string& from, bool fromLocal,
                             const uint8_t* bytes, uint32_t length) override;
        void onLocalCoverageChanged(GroupHandle* handle, void* owner) override;
        void onStreamPublished(GroupHandle* handle, void* owner, const std::string& name) override;
        void onStreamUnpublished(GroupHandle* handle, void* owner, const std::string& name) override;
        void onFetchRequestSent(GroupHandle* handle, void* owner, uint64_t index) override;
        void onFetchFailed(GroupHandle* handle, void* owner, uint64_t index) override;
        void onObjectRequested(GroupHandle* handle, void* owner, uint64_t index, int32_t request) override;
        void onFetchResult(GroupHandle* handle, void* owner, uint64_t index, const uint8_t* bytes,
                           uint32_t length) override;

    private:
        void replication(void* owner, int32_t type, const char* code, uint64_t index, int32_t request,
                         const uint8_t* bytes, uint32_t length);
        void neighbor(void* owner, const char* code, const std::string& groupAddress, const std::string& peerId);
        void streamNotify(void* owner, const char* code, const std::string& name);
        RtmfpConnection* m_connection;
    };
    // Hands the messages of a played group stream to its stream.
    // A message of a multicast stream for the stream that plays it.
    void onMulticastStreamMessage(TeleStreamFlows* stream, const uint8_t* bytes, uint32_t length);
    class StreamGroupSink final : public GroupEventSink {
    public:
        explicit StreamGroupSink(RtmfpConnection* connection) : m_connection(connection) {}
        void onStreamMessage(GroupHandle* handle, void* owner, const uint8_t* bytes, uint32_t length, uint64_t fragment,
                             uint64_t count) override;
        // The stream now plays another publisher's stream of its name.
        void onStreamChanged(GroupHandle* handle, void* owner, uint32_t length, uint64_t fragment,
                             uint64_t count) override;

    private:
        RtmfpConnection* m_connection;
    };
    // The sockets joined to the IP multicast groups that groupspecs name; datagrams they receive
    // go to the group registry (network thread; MulticastSockets.cpp).
    class MulticastSocketHost final : public GroupSocketHost {
    public:
        explicit MulticastSocketHost(RtmfpConnection* connection) : m_connection(connection) {}
        ~MulticastSocketHost() override { closeAll(); }
        int32_t openMulticastSocket(GroupRegistry* registry, const sockaddr_storage& group,
                                    const sockaddr_storage* source, int32_t socketId) override;
        void closeMulticastSocket(GroupRegistry* registry, int32_t handle) override;
        void sendDatagram(GroupRegistry* registry, const uint8_t* bytes, uint32_t length,
                          const sockaddr_storage& to) override;
        void watch(fd_set* set, int* highest) const;
        void receiveReady(const fd_set& ready);
        void closeAll();
        size_t count() const { return m_entries.size(); }

    private:
        struct Entry {
            int fd = -1;
            int32_t id = -1;
            int32_t socketId = -1;
        };
        RtmfpConnection* m_connection;
        std::vector<Entry> m_entries;
        int32_t m_nextId = 0;
    };
    // The stream's group, joined on first use (network thread); null for other streams.
    GroupHandle* streamGroup(TeleStreamFlows* stream);

    enum Channel { kCloseChannel = 0, kWorkChannel = 1, kPumpChannel = 2, kCallChannel = 3, kChannels = 4 };
    struct NetworkWorkItem {
        int32_t kind = 0;  // 0: an instance work item; 1: a callback
        std::function<void()> callback;
        int32_t type = 0;
        RtmfpObject* object = nullptr;  // retained
    };

    void signal(Channel channel);
    void drain(Channel channel);
    bool connectOnce(const std::string& host, uint16_t port, const std::string& url);
    void openSockets();
    bool openControlFlow();
    void runWorkItems();
    void runPendingCall();
    void receiveDatagram(int fd, int32_t interfaceId);
    void setUpRelay();
    void setRelayAllocated(bool allocated);
    // After a relay allocation: sessions are pinged from the new address now, and 5 s later the
    // owner is asked to send the peer info again (unless a refresh is pending already).
    void schedulePeerInfoRefresh();
    static void onPeerInfoTimer(Timer* timer, uint32_t now, void* connection);
    bool startRelayAt(size_t index);
    // Asks the relay server at the current address for an allocation (an IPv4 relay).
    bool requestRelayAllocation();
    // Stream flows.
    SendFlow* openStreamFlow(uint32_t streamId, int32_t flowClass, TeleStreamFlows* stream);
    void sendFlowSync(TeleStreamFlows* stream);
    // Takes the flow out of the list of send flows, closes and releases it.
    void dropSendFlow(SendFlow* flow);
    void runFlowPump();
    void endPeerSession(TeleStreamFlows* stream);
    static void setNonces(TeleStreamFlows* stream, const Flow* flow);
    // A flow a peer opened that waits for the player thread; holds a reference to the flow.
    struct PeerFlowEntry {
        uint64_t entry = 0;
        uint64_t farStreamId = 0;
        RecvFlow* flow = nullptr;
        bool closed = false;
        bool claimed = false;
    };
    void beginClose();
    // Releases the flows waiting for a stream (those the player thread claimed too unless
    // keepClaimed), under the waiting list's lock.
    void releaseWaitingFlows(bool keepClaimed);
    void teardown();
    void setState(int32_t state);

    RtmfpConnectionEvents* m_events = nullptr;
    std::atomic<int32_t> m_state{kCreated};
    bool m_serverless = false;
    std::atomic<bool> m_serverConnected{false};
    std::atomic<bool> m_flowPumpActive{false};
    std::atomic<bool> m_serverFlowFailed{false};
    std::string m_host;
    uint16_t m_port = 0;
    std::string m_url;

    PlayerRandomSource* m_random = nullptr;
    CryptoAdapter* m_crypto = nullptr;
    FlowMetadataCodec* m_codec = nullptr;
    Instance* m_instance = nullptr;
    GroupRegistry* m_groupRegistry = nullptr;
    EndpointDiscriminator* m_serverEpd = nullptr;
    SendFlow* m_controlFlow = nullptr;   // in m_sendFlows
    std::vector<SendFlow*> m_sendFlows;  // retained, newest first
    // The streams that have or had flows, for the teardown.
    std::vector<TeleStreamFlows*> m_flowStreams;
    MessageStream m_controlStream;
    int32_t m_lastFlowClass = 0;
    uint32_t m_syncCounter = 0;
    std::atomic<int32_t> m_sessionCount{0};
    // The waiting peer flows, shared with the player thread (m_waitingLock is a leaf).
    std::mutex m_waitingLock;
    std::deque<PeerFlowEntry> m_waiting;
    uint64_t m_nextEntry = 1;
    RecvFlow* m_serverRecvFlow = nullptr;  // retained

    int m_ipv4Socket = -1;
    int m_ipv6Socket = -1;
    int32_t m_ipv4Interface = -1;
    int32_t m_ipv6Interface = -1;
    bool m_wantWrite[3] = {};
    // The relay: its server's addresses, the one in use, its socket and the TURN client.
    std::string m_turnProxy;
    uint16_t m_turnPort = kTurnPort;
    TurnRelayHost m_relayHost{this};
    NetGroupSink m_netGroupSink{this};
    MulticastSocketHost m_multicastHost{this};
    StreamGroupSink m_streamGroupSink{this};
    std::vector<sockaddr_storage> m_relayAddresses;
    size_t m_relayCurrent = 0;
    int m_relaySocket = -1;
    int32_t m_relayInterface = -1;
    TurnClient* m_turnClient = nullptr;
    std::atomic<bool> m_relayAllocated{false};
    // Wakes waiters whenever m_relayAllocated changes (m_relayLock is a leaf).
    std::mutex m_relayLock;
    std::condition_variable m_relayChanged;
    bool m_relayEverAllocated = false;
    Timer* m_peerInfoTimer = nullptr;
    static constexpr uint32_t kPeerInfoDelay = 5000;
    int m_channels[kChannels][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    uint32_t m_loopTime = 0;
    uint32_t m_serverKeepalive = kServerKeepalive;
    bool m_tornDown = false;

    // Shared with the player thread.
    std::mutex m_nearIdLock;
    std::string m_nearIdText;
    std::mutex m_workLock;
    std::deque<NetworkWorkItem> m_work;
    // The synchronous call in progress and the loop's end, under m_callLock.
    std::mutex m_callLock;
    std::condition_variable m_callDone;
    const std::function<void()>* m_pendingCall = nullptr;
    bool m_loopEnded = false;
    // Handles closed by their owners while the connection was ending, released once the loop
    // closed its groups.
    std::vector<GroupHandle*> m_leftHandles;
    bool m_groupsClosed = false;
    bool m_connectDone = false;
    std::condition_variable m_closed;
};
