#pragma once

#include "rtmfp/Instance.h"
#include "rtmfp/StunMessage.h"

class TurnClient;

// What the TURN client needs of its host: results of the allocation, datagrams that are not the
// server's STUN messages (and the contents of Data indications), and a way to reach the server.
class TurnClientDelegate {
public:
    virtual ~TurnClientDelegate() = default;
    virtual void onAllocated(TurnClient* client, void* user) = 0;
    virtual void onAllocationFailed(TurnClient* client, void* user) = 0;
    // By default the datagram goes to the instance as received from that source on that interface.
    virtual void onDatagram(TurnClient* client, void* user, const uint8_t* data, uint32_t length,
                            const sockaddr* source, uint32_t sourceLength, int32_t interfaceId);
    virtual bool sendDatagram(TurnClient* client, void* user, const uint8_t* data, uint32_t length,
                              const sockaddr* destination, uint32_t destinationLength) = 0;
};

// Keeps one relayed transport address on a TURN server for an instance, without credentials.
// Sits in front of the host's relay socket: every datagram from it goes through onDatagram.
class TurnClient : public RtmfpObject {
public:
    static constexpr uint32_t kRequestPeriod = 5000;
    static constexpr uint32_t kAllocationTimeout = 39000;
    static constexpr uint32_t kMaxSoftware = 1024;

    TurnClient(Instance* instance, TurnClientDelegate* delegate, void* user);
    ~TurnClient() override;

    // family is AF_INET or AF_INET6 (the relayed address's family to ask for).
    bool setServer(const char* address, int family);
    bool setSoftware(const char* text);
    bool sendIndication(const uint8_t* data, uint32_t length, const char* peer);
    // Null unless allocated.
    const RtmfpSocketAddress* relayedAddress() const { return m_allocated ? &m_relayed : nullptr; }
    bool isAllocated() const { return m_allocated; }
    void stop();
    void close();
    void onDatagram(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
                    int32_t interfaceId);
    // The library's handling of a relayed datagram: into the instance's datagram input.
    void onDataIndication(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
                          int32_t interfaceId);

private:
    static void onRequestTimer(Timer* timer, uint32_t now, void* client);
    static void onTimeoutTimer(Timer* timer, uint32_t now, void* client);
    void sendAllocateOrRefresh();
    void onAllocateTimeout();
    void nextTransactionId(uint8_t id[12]);
    bool sentByUs(const uint8_t id[12]) const;
    bool sendToServer(const uint8_t* bytes, uint32_t length);
    static void dropTimer(Timer** timer);
    void dropTimeoutTimer() { dropTimer(&m_timeoutTimer); }
    void cancelTimers();

    Instance* m_instance;
    TurnClientDelegate* m_delegate;
    void* m_user;
    int m_family = AF_INET;
    bool m_hasServer = false;
    RtmfpSocketAddress m_server;
    RtmfpSocketAddress m_relayed;
    char m_software[kMaxSoftware + 1] = {};
    uint32_t m_softwareLength = 0;
    uint64_t m_firstTransaction = 0;
    uint64_t m_transaction = 0;
    Timer* m_requestTimer = nullptr;
    Timer* m_timeoutTimer = nullptr;
    bool m_closed = false;
    bool m_allocated = false;
    stun::Writer m_writer;
};
