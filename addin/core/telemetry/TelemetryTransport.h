#pragma once
// The TCP client side of the telemetry stream: connects the player to the peer at the configured
// host and port, sends the session's bytes, hands received bytes and connection events to the
// session's listener and measures the time spent transmitting.
//
// The socket resolves and connects on a thread of its own ("TelemetryConn"); everything else runs
// on the thread that drives the session, in Poll (the periodic step), which applies the connect
// result, reads what arrived and reports a lost connection. Errors met while sending are reported
// by the next Poll, never from inside a write. The send queue is bounded: a peer that stops
// reading loses its connection when the queue is full, so the player never blocks and the stream
// is never cut in the middle of a record.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PlayerTelemetry;
class TelemetrySocket;
class TelemetryTransportListener;

class TelemetryTransport {
public:
    static constexpr uint32_t kMaxQueuedBytes = 4u << 20;
    static constexpr int32_t kConnectTimeoutMs = 15000;
    // The bytes every telemetry connection of the process holds unsent; they count with the
    // sockets' send queues in the network memory figure.
    static uint64_t QueuedBytes();
    static std::atomic<uint64_t>& QueuedBytesCounter();

    TelemetryTransport(const char* host, int32_t port);
    virtual ~TelemetryTransport();
    TelemetryTransport(const TelemetryTransport&) = delete;
    TelemetryTransport& operator=(const TelemetryTransport&) = delete;

    virtual void SetListener(TelemetryTransportListener* listener) { m_listener = listener; }
    virtual bool Connect();
    virtual void Close();
    virtual bool IsConnected() const { return m_connected; }
    virtual void Send(const uint8_t* data, uint32_t length);
    virtual void Pump();
    virtual uint64_t GetMemory() const;
    virtual uint64_t TakeTxTime();
    // The socket's periodic step, then the player's telemetry update and the session's tick.
    virtual void Tick();
    // The periodic step alone.
    virtual void Poll();

    void SetPlayerTelemetry(PlayerTelemetry* telemetry) { m_playerTelemetry = telemetry; }
    const std::string& host() const { return m_host; }
    int32_t port() const { return m_port; }
    TelemetryTransportListener* listener() const { return m_listener; }

private:
    friend class TelemetrySocket;
    void OnConnectResult(bool ok);
    void OnConnectionLost();

    bool m_connected = false;
    std::string m_host;
    int32_t m_port;
    std::unique_ptr<TelemetrySocket> m_socket;
    // Sockets closed inside their own callbacks, freed at the next step.
    std::vector<std::unique_ptr<TelemetrySocket>> m_retired;
    TelemetryTransportListener* m_listener = nullptr;
    PlayerTelemetry* m_playerTelemetry = nullptr;
};
