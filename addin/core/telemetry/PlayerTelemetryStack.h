#pragma once
// The telemetry objects of one player, made and torn down in the order the player core needs:
// the transport to the configured peer, the session over it (started: it connects and writes the
// first records), and the metrics agent, which the transport also knows so that a lost connection
// stops the sampler. Without a configured address there is none of it.

#include <memory>

#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetryConfig.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"

class PlayerTelemetryStack {
public:
    // Null when the configuration names no peer.
    static std::unique_ptr<PlayerTelemetryStack> Create(PlayerTelemetryHost* host, const TelemetryConfig& config,
                                                        TelemetryClock* clock = nullptr);
    // The same over a transport the caller made (a test's peer), which the stack then owns.
    static std::unique_ptr<PlayerTelemetryStack> Create(PlayerTelemetryHost* host, const TelemetryConfig& config,
                                                        std::unique_ptr<TelemetryTransport> transport,
                                                        TelemetryClock* clock = nullptr);
    ~PlayerTelemetryStack();
    PlayerTelemetryStack(const PlayerTelemetryStack&) = delete;
    PlayerTelemetryStack& operator=(const PlayerTelemetryStack&) = delete;

    // The player's heartbeat: the session's tick, then the agent's update.
    void Tick();

    TelemetryTransport& transport() { return *m_transport; }
    TelemetrySession& session() { return *m_session; }
    PlayerTelemetry& agent() { return *m_agent; }

private:
    PlayerTelemetryStack() = default;

    std::unique_ptr<TelemetryTransport> m_transport;
    std::unique_ptr<TelemetrySession> m_session;
    std::unique_ptr<PlayerTelemetry> m_agent;
};
