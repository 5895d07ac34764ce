#pragma once

#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/FlowMetadataCodec.h"
#include "rtmfp/HandshakeSession.h"
#include "rtmfp/IIKeyingRequest.h"
#include "rtmfp/PacketAssembly.h"
#include "rtmfp/RtmfpHost.h"
#include "rtmfp/RtmfpListener.h"
#include "rtmfp/SessionSendQueue.h"
#include "rtmfp/Timer.h"

class GroupManager;
class RecvFlow;
class RtmfpGroup;
class RtmfpGroupCallbacks;
class SendFlow;
class Session;

// The top object of the library: interfaces, sessions and their lookup tables, timers, work
// items, the startup session and the one packet assembly area. Driven by its host's network
// thread: every received datagram, writable interface, due timer and posted work item.
class Instance : public RtmfpObject {
public:
    static constexpr uint32_t kOutputBytes = 4 + 8188;
    static constexpr uint32_t kCookieBytes = 64;
    static constexpr uint32_t kTagBytes = 16;

    // Work items.
    enum WorkItem : int32_t {
        kRelease = 0,
        kBuildIIKeying = 1,
        kRHelloAccepted = 2,
        kCompleteResponderKeying = 3,
        kAcceptIIKeying = 4,
        kBuildRIKeying = 5,
        kSendRIKeying = 6,
        kVerifyRIKeying = 7,
        kCompleteInitiator = 8,
        kBuildIIKeyingAfterCookieChange = 9,
        kResendIIKeying = 10,
        kSendFlowWritable = 11,
        kRecvFlowDelivery = 12,
        kInstanceClosed = 13,
        kFlowsAddressChanged = 14,
    };

    // All four collaborators are required; the process ends without them or without random bytes
    // for the cookie secret.
    Instance(RtmfpHost* host, RtmfpListener* listener, CryptoAdapter* crypto, FlowMetadataCodec* codec);
    ~Instance() override;

    RtmfpHost* host() const { return m_host; }
    RtmfpListener* listener() const { return m_listener; }
    CryptoAdapter* crypto() const { return m_crypto; }
    FlowMetadataCodec* codec() const { return m_codec; }
    HandshakeSession* handshake() { return &m_handshake; }
    uint64_t seconds() const { return m_seconds; }
    bool isClosing() const { return m_closing; }

    // Interfaces and sending.
    int32_t addInterface(int32_t kind);
    bool hasInterface(int32_t interfaceId) const;
    int32_t interfaceCount() const;
    // The next interface ID after this one (0 starts, 0 ends).
    int32_t nextInterfaceId(int32_t after) const { return m_interfaces.next(after); }
    bool serviceInterface(int32_t interfaceId);
    bool requestSend(SessionBase* session, int32_t priority, int32_t interfaceId);

    // Packets (the assembly area is the instance's).
    void beginPacket(uint32_t capacity, bool startup) { m_packet.beginPacket(capacity, startup); }
    bool appendPacketBytes(const void* bytes, uint32_t length) { return m_packet.appendPacketBytes(bytes, length); }
    bool beginChunk(uint32_t type) { return m_packet.beginChunk(type); }
    bool appendChunkBytes(const void* bytes, uint32_t length) { return m_packet.appendChunkBytes(bytes, length); }
    bool appendChunkVlu(uint64_t value) { return m_packet.appendChunkVlu(value); }
    uint32_t chunkPayloadLength() const { return m_packet.chunkPayloadLength(); }
    void abortChunk() { m_packet.abortChunk(); }
    PacketAssembly& packet() { return m_packet; }
    bool finishPacket(SessionCrypto* context, uint32_t farSessionId);
    const uint8_t* datagram() const { return m_output; }
    uint32_t datagramLength() const { return m_outputLength; }
    // Finishes the packet and hands it to the host.
    bool sendPacket(SessionCrypto* context, uint32_t farSessionId, const RtmfpSocketAddress* to, int32_t interfaceId);
    const uint8_t* nextChunk(uint8_t* type, uint32_t* length) { return m_received.nextChunk(type, length); }
    const ReceivedPacket& received() const { return m_received; }
    void onDatagram(const uint8_t* bytes, uint32_t length, const RtmfpSocketAddress* source, int32_t interfaceId);

    // Timers and work items.
    uint32_t now() const { return m_host->now(); }
    Timer* scheduleTimer(Timer::Callback callback, void* context, uint32_t delay, int32_t period,
                         bool retainContext = true);
    uint32_t timeToNextTimer(bool hostWakeups);
    void fireTimers();
    void post(int32_t type, RtmfpObject* object, bool keepAlive, void* argument = nullptr);
    void runWorkItem(int32_t type, RtmfpObject* object);

    // Sessions and tables.
    Session* newSession();
    Session* sessionById(uint32_t id) const;
    void removeSession(uint32_t id);
    int32_t sessionCount() const { return m_sessions.count(); }
    RtmfpBuffer* registerTag(Session* session);
    void unregisterTag(Session* session, const RtmfpBuffer* tag);
    Session* sessionByTag(const uint8_t* tag, uint32_t length) const;
    Session* findOpeningByAddress(const RtmfpSocketAddress* address) const;
    void registerAddress(Session* session, const RtmfpSocketAddress* address);
    void unregisterAddress(Session* session, const RtmfpSocketAddress* address);
    Session* sessionByAddress(const RtmfpSocketAddress* address) const;
    void registerEpd(Session* session, const RtmfpBuffer* epd);
    void unregisterEpd(Session* session, const RtmfpBuffer* epd);
    Session* findSessionByEpd(const RtmfpBuffer* epd) const;
    Session* findOpenSession(const RtmfpBuffer* epd, const RtmfpList* addresses) const;
    void registerOpening(Session* session, const RtmfpBuffer* epd);
    Session* findOpeningByEpd(const RtmfpBuffer* epd) const;
    void unregisterOpening(Session* session, const RtmfpBuffer* epd);

    // Flows.
    SendFlow* openFlowByEpd(const sockaddr* const* addresses, uint32_t count, const EndpointDiscriminator* epd,
                            const FlowMetadata* metadata, int32_t priority, uint32_t capacity, RecvFlow* associated);
    SendFlow* openFlowByPeerId(const sockaddr* const* addresses, uint32_t count, const uint8_t* epd, uint32_t epdLength,
                               const FlowMetadata* metadata, int32_t priority, uint32_t capacity, RecvFlow* associated);
    SendFlow* openFlowOnSessionOf(const Flow* existing, const FlowMetadata* metadata, int32_t priority,
                                  uint32_t capacity, RecvFlow* associated);
    bool attachFlowMetadata(const FlowMetadata* metadata, SendFlow* flow);
    void addPendingFlow(SendFlow* flow);
    void removePendingFlow(SendFlow* flow);
    void notifyPendingFlowsSessionGone(Session* session);
    void offerSessionToPendingFlows(Session* session, Session* alternative, const RtmfpBuffer* epd,
                                    const RtmfpSocketAddress* address);
    RtmfpBuffer& scratch() { return m_scratch; }

    // Handshake (responder side and tag routing).
    bool makeCookie(const RtmfpSocketAddress* address, int32_t age, uint8_t* cookie);
    bool sendRHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                    const RtmfpSocketAddress* address, int32_t interfaceId, bool forwarded);
    bool onIIKeying(const uint8_t* chunk, uint32_t length, uint32_t initiatorSessionId, const uint8_t* cookie,
                    uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
                    const uint8_t* component, uint32_t componentLength, const uint8_t* signature,
                    uint32_t signatureLength, const RtmfpSocketAddress* address, int32_t interfaceId);
    bool onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
                  const uint8_t* certificate, uint32_t certificateLength, const RtmfpSocketAddress* address,
                  int32_t interfaceId);
    bool onRedirect(const uint8_t* tag, uint32_t tagLength, const RtmfpSocketAddress* address, RtmfpList* redirects);
    void completeResponderKeying(IIKeyingRequest* request);
    void acceptIIKeying(IIKeyingRequest* request);
    const uint8_t* mobilitySecret() const { return m_mobilitySecret; }

    // Time-critical counts across sessions.
    int32_t m_tcSending = 0;
    int32_t m_tcReceiving = 0;

    // Settings copied into new sessions.
    void setRetransmitLimit(uint32_t ms) { m_retransmitLimit = ms == 0 ? 120000 : ms; }
    void setKeepalivePeriod(uint32_t ms) { m_keepalivePeriod = ms == 0 ? 3600000 : ms; }
    uint32_t m_retransmitLimit = 120000;
    uint32_t m_idleTime = 300000;
    uint32_t m_nearCloseLinger = 90000;
    uint32_t m_keepalivePeriod = 3600000;
    uint32_t m_lastTransmission;

    // Groups: the first join creates the group manager, the listener of every group flow.
    RtmfpGroup* joinGroup(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* key, uint32_t keyLength,
                          RtmfpGroupCallbacks* callbacks, void* context);
    GroupManager* groupManager() const { return m_groupManager; }

    void sendKeepalivesNow();
    void shutdown();
    void checkShutdownComplete();

private:
    class Clock : public TimerList {
    public:
        explicit Clock(Instance* instance) : m_instance(instance) {}
        uint32_t now() const override { return m_instance->now(); }
        void changed() override { m_instance->rescheduleWakeup(); }

    private:
        Instance* m_instance;
    };

    static void onSecondsTimer(Timer* timer, uint32_t now, void* instance);
    static void onKeepaliveSweep(Timer* timer, uint32_t now, void* instance);
    void rescheduleWakeup();
    SendFlow* openFlow(const sockaddr* const* addresses, uint32_t count, RtmfpBuffer* epd, const FlowMetadata* metadata,
                       int32_t priority, uint32_t capacity, RecvFlow* associated);

    RtmfpHost* m_host;
    RtmfpListener* m_listener;
    CryptoAdapter* m_crypto;
    FlowMetadataCodec* m_codec;
    RtmfpList m_interfaces;
    RtmfpList m_sessions;
    SortedMap m_tags;
    SortedMap m_opening;
    SortedSet m_pendingFlows;
    SortedMap m_addresses;
    SortedMap m_epds;
    Clock* m_timers;
    RtmfpList m_pendingWork;
    HandshakeSession m_handshake;
    uint8_t m_cookieSecret[64];
    uint8_t m_cookieTag[32];
    uint8_t m_mobilitySecret[64];
    uint64_t m_seconds = 0;
    PacketAssembly m_packet;
    ReceivedPacket m_received;
    uint8_t m_plaintext[PacketAssembly::kPlaintextBytes];
    uint8_t m_output[kOutputBytes + 8];
    uint32_t m_outputLength = 0;
    RtmfpBuffer m_scratch;
    Timer* m_secondsTimer = nullptr;
    Timer* m_sweepTimer = nullptr;
    bool m_hostWakeups = false;
    uint32_t m_announced = 0;
    bool m_closing = false;
    GroupManager* m_groupManager = nullptr;
    bool m_closedReported = false;
};
