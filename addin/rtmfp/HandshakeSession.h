#pragma once

#include "rtmfp/SessionBase.h"
#include "rtmfp/StartupAnswerLimit.h"

class Session;

// The startup pseudo-session (session ID 0): dispatches the handshake chunks of startup packets
// and sends the single chunks that go to one address outside a session's own packets.
class HandshakeSession : public SessionBase {
public:
    // Chunks waiting for their interface; past this, new ones are dropped (their senders retry).
    static constexpr size_t kQueueLimit = 512;
    static constexpr uint32_t kAnswersPerWindow = StartupAnswerLimit::kAnswersPerWindow;
    static constexpr uint32_t kAnswerWindowMs = StartupAnswerLimit::kWindowMs;

    explicit HandshakeSession(Instance* instance);
    ~HandshakeSession() override;

    int32_t fillPacket(int32_t interfaceId, int32_t priority) override;
    SessionCrypto* encryptionContext() override { return nullptr; }
    void onPacket(const RtmfpSocketAddress* source, uint32_t sessionId, int32_t interfaceId) override;

    // A negative interface ID queues one copy per interface.
    bool queueChunk(uint8_t type, const void* payload, uint32_t length, Session* owner, uint32_t farSessionId,
                    int32_t interfaceId, const RtmfpSocketAddress* address, bool startupMode);
    bool isEmpty() const { return m_queue.count() == 0; }
    size_t queuedCount() const { return static_cast<size_t>(m_queue.count()); }
    void clear() { m_queue.clear(); }

private:
    bool queueOne(uint8_t type, const void* payload, uint32_t length, Session* owner, uint32_t farSessionId,
                  int32_t interfaceId, const RtmfpSocketAddress* address, bool startupMode);
    bool onIIKeyingChunk(const uint8_t* chunk, uint32_t length, const RtmfpSocketAddress* source, int32_t interfaceId);
    bool onRedirectChunk(const uint8_t* chunk, uint32_t length, const RtmfpSocketAddress* source);

    RtmfpList m_queue;
    StartupAnswerLimit m_answers;
};
