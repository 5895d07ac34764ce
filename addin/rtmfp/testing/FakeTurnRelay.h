#pragma once

#include <sys/socket.h>

#include <string>

#include "rtmfp/RtmfpSocketAddress.h"
#include "rtmfp/StunMessage.h"

// A TURN server that relays without permissions: Allocate and Refresh succeed, Send indications
// leave from the relay socket, and whatever reaches the relay socket goes back as a Data
// indication to the last client heard. Both sockets are non-blocking on loopback; serve() handles
// what is waiting, from the test's loop.
class FakeTurnRelay {
public:
    // The server socket at this loopback address and port (any free port for 0); the relay socket
    // at 127.0.0.1, any free port.
    explicit FakeTurnRelay(const char* serverIp = "127.0.0.1", uint16_t serverPort = 0);
    ~FakeTurnRelay();
    FakeTurnRelay(const FakeTurnRelay&) = delete;
    FakeTurnRelay& operator=(const FakeTurnRelay&) = delete;
    bool ok() const { return m_server >= 0 && m_relay >= 0; }
    std::string serverText() const { return text(m_serverAddress); }
    std::string relayText() const { return text(m_relayAddress); }
    const RtmfpSocketAddress& serverAddress() const { return m_serverAddress; }
    const RtmfpSocketAddress& relayAddress() const { return m_relayAddress; }
    static std::string text(const RtmfpSocketAddress& address);

    void serve();

    int relayedIn = 0;
    int relayedOut = 0;

private:
    void onServerMessage(const uint8_t* bytes, uint32_t length, const sockaddr_storage& from, socklen_t fromLength);
    void reply();

    int m_server = -1;
    int m_relay = -1;
    RtmfpSocketAddress m_serverAddress;
    RtmfpSocketAddress m_relayAddress;
    sockaddr_storage m_client{};
    socklen_t m_clientLength = 0;
    stun::Writer m_writer;
};
