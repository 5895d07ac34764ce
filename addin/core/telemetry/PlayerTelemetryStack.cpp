#include "core/telemetry/PlayerTelemetryStack.h"

std::unique_ptr<PlayerTelemetryStack>
PlayerTelemetryStack::Create(PlayerTelemetryHost* host, const TelemetryConfig& config, TelemetryClock* clock) {
    if (!config.HasAddress()) return nullptr;
    return Create(host, config,
                  std::make_unique<TelemetryTransport>(config.address.c_str(), static_cast<int32_t>(config.port)),
                  clock);
}

std::unique_ptr<PlayerTelemetryStack> PlayerTelemetryStack::Create(PlayerTelemetryHost* host,
                                                                   const TelemetryConfig& config,
                                                                   std::unique_ptr<TelemetryTransport> transport,
                                                                   TelemetryClock* clock) {
    if (transport == nullptr) return nullptr;
    std::unique_ptr<PlayerTelemetryStack> stack(new PlayerTelemetryStack());
    stack->m_transport = std::move(transport);
    stack->m_session = std::make_unique<TelemetrySession>(stack->m_transport.get(), clock);
    stack->m_session->Start();
    stack->m_agent = std::make_unique<PlayerTelemetry>(host, stack->m_session.get(), config);
    stack->m_transport->SetPlayerTelemetry(stack->m_agent.get());
    return stack;
}

PlayerTelemetryStack::~PlayerTelemetryStack() {
    // The transport forgets the agent, the agent goes, the session flushes and closes the
    // transport, and the transport goes last.
    if (m_transport) m_transport->SetPlayerTelemetry(nullptr);
    m_agent.reset();
    m_session.reset();
    m_transport.reset();
}

void PlayerTelemetryStack::Tick() {
    m_session->Tick();
    m_agent->Update();
}
