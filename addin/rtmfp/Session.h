#pragma once

#include "rtmfp/Certificate.h"
#include "rtmfp/SessionBase.h"
#include "rtmfp/SortedSet.h"
#include "rtmfp/SummedList.h"
#include "rtmfp/Timer.h"

class IIKeyingRequest;
class RecvFlow;
class SendFlow;
class SendFragment;
class Session;
class SessionCrypto;

// A handshake step's record on the work-item queue; it holds its session.
class SessionWork : public RtmfpObject {
public:
    explicit SessionWork(Session* session);
    ~SessionWork() override;
    Session* m_session;
};

// One session between this instance and one far endpoint: its state machine, addresses, keys,
// flows, timers and transmission control. Lifecycle and handshake in Session.cpp and
// SessionHandshake.cpp, reception in SessionReception.cpp, sending in SessionTransmission.cpp.
class Session : public SessionBase {
public:
    enum State : int32_t {
        S_NEW = -1,
        S_IHELLO_SENT = 1,
        S_KEYING_SENT = 2,
        S_OPEN = 3,
        S_OPEN_FAILED = 4,
        S_NEARCLOSE = 5,
        S_FARCLOSE_LINGER = 6,
        S_CLOSED = 7,
    };
    enum Flag : uint32_t {
        kKeyed = 0x0001,
        kHaveRttSample = 0x0002,
        kInitiator = 0x0004,
        kClosing = 0x0008,
        kRemoved = 0x0010,
        kAddressRegistered = 0x0020,
        kPingOutstanding = 0x0040,
        kDataOutstanding = 0x0080,
        kAckNow = 0x0100,
        kDataArrived = 0x0200,
        kOneOverWindow = 0x0400,
        kCookieChangeAccepted = 0x0800,
        kCertificateMatched = 0x1000,
    };
    static constexpr uint32_t kPacketCapacity = 1195;
    static constexpr uint32_t kMaxCandidates = 24;
    static constexpr uint32_t kMaxKeptDatagrams = 12;

    explicit Session(Instance* instance);
    ~Session() override;

    // SessionBase.
    int32_t fillPacket(int32_t interfaceId, int32_t priority) override;
    SessionCrypto* encryptionContext() override;
    bool prepareHeader(bool rememberSendTime) override;
    void onPacket(const RtmfpSocketAddress* source, uint32_t sessionId, int32_t interfaceId) override;
    void onStartupPacket(const RtmfpSocketAddress* source, int32_t interfaceId, const uint8_t* datagram,
                         uint32_t length) override;

    // Lifecycle.
    int32_t state() const { return m_state; }
    bool isOpen() const { return m_state == S_OPEN; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    uint32_t localSessionId() const { return m_localId; }
    uint32_t farSessionId() const { return m_farId; }
    void setLocalSessionId(uint32_t id) { m_localId = id; }
    const RtmfpSocketAddress& farAddress() const { return m_farAddress; }
    int32_t interfaceId() const { return m_interface; }
    void retainUser();
    void releaseUser();
    int32_t users() const { return m_users; }
    void close(int32_t reason);
    void setFarAddress(const RtmfpSocketAddress* address);
    void setInterface(int32_t interfaceId);
    int64_t registerSendFlow(SendFlow* flow);
    void unregisterSendFlow(SendFlow* flow, uint64_t id);
    RecvFlow* removeRecvFlow(uint64_t id, RecvFlow* flow);
    void addOutstanding(SendFragment* fragment);
    void removeOutstanding(SendFragment* fragment);
    void notifyFlowsAddressChanged();
    bool sendChunk(uint8_t type, const void* payload, uint32_t length);
    const Certificate* farCertificate() const { return m_farCertificate; }
    const RtmfpBuffer* identity() const { return m_identity; }
    SessionCrypto* crypto() const { return m_crypto; }

    // Transmission control.
    bool queueSendFlow(SendFlow* flow, int32_t priority);
    void requestAckNow() { m_flags |= kAckNow; }
    bool trySend();
    void scheduleAck(RecvFlow* flow);
    void sendKeepalive();
    void noteTimeCriticalSent(uint32_t time);
    uint64_t transmissionSequence() const { return m_transmissionSequence; }
    uint64_t congestionWindow() const { return m_cwnd; }
    uint64_t slowStartThreshold() const { return m_ssthresh; }
    uint64_t bytesInFlight() const;
    uint32_t erto() const { return m_erto; }
    uint32_t mrto() const { return m_mrto; }
    uint32_t srtt() const { return m_srtt; }
    void setRetransmitLimit(uint32_t ms) { m_retransmitLimit = ms; }
    void setKeepalivePeriod(uint32_t ms);
    void updateRtt(uint32_t now);
    void onAcksProcessed(uint64_t highest, uint64_t inFlightAtArrival);
    void updateCongestionWindow(uint64_t inFlight, bool loss);
    void onRetransmitTimeout();

    // Handshake.
    bool openAsInitiator(const RtmfpBuffer* epd);
    bool addCandidates(const RtmfpSocketAddress* address, RtmfpList* redirects);
    bool addCandidate(const RtmfpSocketAddress* address, uint32_t delay);
    bool hasCandidate(const RtmfpSocketAddress* address) const;
    bool onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
                  const RtmfpSocketAddress* source, int32_t interfaceId);
    bool acceptAsResponder(IIKeyingRequest* request);
    bool onRepeatedIIKeying(const Certificate* certificate, uint32_t initiatorSessionId, const uint8_t* component,
                            uint32_t componentLength);
    bool checkFarCertificate(const RtmfpBuffer* epd) const;
    const RtmfpBuffer* tag() const { return m_tag; }
    const RtmfpBuffer* epd() const { return m_epd; }
    // Work items 1, 2, 5 to 10 and 14.
    static void runWorkItem(int32_t type, RtmfpObject* record);
    uint32_t lastSendTime() const { return m_lastSend; }

private:
    friend class IHelloSender;
    friend class IIKeyingSender;

    void releaseResources(bool remove);
    bool writeAcks(uint32_t now);
    bool fillFromQueue(int32_t priority);
    void armRetransmit(uint32_t now);
    void reportLost(SendFragment* fragment);
    void startOpenTimers();
    static void onOpenTimer(Timer* timer, uint32_t now, void* session);
    static void onIdleTimer(Timer* timer, uint32_t now, void* session);
    static void onKeepaliveTimer(Timer* timer, uint32_t now, void* session);
    static void onRetransmitTimer(Timer* timer, uint32_t now, void* session);
    static void onDelayedAckTimer(Timer* timer, uint32_t now, void* session);
    static void onTcSentTimer(Timer* timer, uint32_t now, void* session);
    static void onTcReceivedTimer(Timer* timer, uint32_t now, void* session);
    static void onCloseRequestTimer(Timer* timer, uint32_t now, void* session);
    static void onLingerTimer(Timer* timer, uint32_t now, void* session);
    static void dropTimer(Timer*& timer);

    // Reception.
    bool onUserData(const uint8_t* chunk, uint32_t length, bool next, uint32_t now);
    bool onAck(uint8_t type, const uint8_t* chunk, uint32_t length, uint64_t* highest);
    bool onForwardedIHello(const uint8_t* chunk, uint32_t length);
    void sendMobilityCheck(const RtmfpSocketAddress* address, int32_t interfaceId);
    void verifyMobilityReply(const uint8_t* payload, uint32_t length, const RtmfpSocketAddress* address,
                             int32_t interfaceId);
    bool mobilityDigest(const uint8_t* head, const RtmfpSocketAddress* address, uint8_t* digest);
    void onRIKeying(const uint8_t* chunk, uint32_t length);
    void onCookieChange(const uint8_t* chunk, uint32_t length);

    // Handshake steps (work items).
    void buildIIKeying(RtmfpObject* record);
    void onRHelloAccepted(RtmfpObject* record);
    void buildRIKeying(IIKeyingRequest* request);
    void sendRIKeying(IIKeyingRequest* request);
    void verifyRIKeying(RtmfpObject* record);
    void completeInitiator(RtmfpObject* record);
    void buildIIKeyingAfterCookieChange(RtmfpObject* record);
    void resendIIKeying(RtmfpObject* record);
    bool buildIIKeyingPayload(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* component,
                              uint32_t componentLength, RtmfpBuffer* out);
    void startIIKeyingSender();
    void replaceBuffer(RtmfpBuffer*& field, const void* bytes, uint32_t length);

    int32_t m_state = S_NEW;
    uint32_t m_localId = 0;
    uint32_t m_farId = 0;
    RtmfpSocketAddress m_farAddress;
    int32_t m_interface = -1;
    uint32_t m_retransmitLimit;
    uint32_t m_idleTime;
    uint32_t m_nearCloseLinger;
    uint32_t m_keepalivePeriod;
    uint32_t m_mrto = 3000;
    uint32_t m_erto = 3000;
    uint32_t m_rttvar = 0;
    uint32_t m_srtt = 200;
    uint64_t m_cwnd = 3072;
    uint64_t m_ssthresh = 1073741823;
    uint64_t m_ackedBytes = 0;
    uint32_t m_packetsSinceAck = 0;
    uint64_t m_transmissionSequence = 1;
    uint32_t m_lastSend;
    int32_t m_lastTimestampSent = -1;
    int32_t m_lastEchoSent = -1;
    int32_t m_farTimestamp = -1;
    uint32_t m_farTimestampTime = 0;
    int32_t m_lastEchoSeen = -1;
    uint64_t m_lastMobilityCheck = 0;
    uint64_t m_lastMobilityReply = 0;
    SortedSet* m_candidates = nullptr;
    RtmfpBuffer* m_epd = nullptr;
    RtmfpBuffer* m_identity = nullptr;
    RtmfpBuffer* m_tag = nullptr;
    RtmfpBuffer* m_nearComponent = nullptr;
    RtmfpBuffer* m_farComponent = nullptr;
    RtmfpBuffer* m_keyingPayload = nullptr;
    Certificate* m_farCertificate = nullptr;
    SessionCrypto* m_crypto = nullptr;
    RtmfpList m_keptDatagrams;
    bool m_keysVerified = false;
    Timer* m_openTimer = nullptr;
    Timer* m_ackTimer = nullptr;
    uint32_t m_ackStart = 0;
    Timer* m_retransmitTimer = nullptr;
    uint32_t m_retransmitDeadline = 0;
    uint32_t m_outstandingSince = 0;
    Timer* m_tcReceivedTimer = nullptr;
    uint32_t m_lastTcReceived = 0;
    uint32_t m_lastTcr;
    Timer* m_tcSentTimer = nullptr;
    uint32_t m_lastTcSent = 0;
    Timer* m_idleTimer = nullptr;
    Timer* m_keepaliveTimer = nullptr;
    Timer* m_closeTimer = nullptr;
    Timer* m_lingerTimer = nullptr;
    RtmfpList m_sendFlows;
    U64Map m_recvFlows;
    SortedSet m_acksOwed;
    SummedList m_outstanding;
    RtmfpList* m_flowQueues[8];
    int32_t m_users = 0;
    uint32_t m_flags = kCookieChangeAccepted;
};
