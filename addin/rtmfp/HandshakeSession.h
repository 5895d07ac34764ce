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
    static constexpr uint32_t kAnswerWindowMs = StartupAnswerLimit::kWindowMs;
    static constexpr uint32_t kAnswerFactor = StartupAnswerLimit::kAnswerFactor;
    // The most a startup packet adds around one chunk: the scrambled session ID, checksum, flags,
    // time stamp, chunk header and the cipher's padding.
    static constexpr uint32_t kPacketOverheadBytes = 4 + 2 + 1 + 2 + 3 + 15;
    // An IHello's packet carries padding up to this many bytes of chunks, so that it pays for the
    // RHello (certificate and all) a responder may send an address that has not proven itself.
    static constexpr uint32_t kHelloChunkBytes = 248;

    explicit HandshakeSession(Instance* instance);
    ~HandshakeSession() override;

    int32_t fillPacket(int32_t interfaceId, int32_t priority) override;
    SessionCrypto* encryptionContext() override { return nullptr; }
    void onPacket(const RtmfpSocketAddress* source, uint32_t sessionId, int32_t interfaceId) override;

    // A negative interface ID queues one copy per interface.
    bool queueChunk(uint8_t type, const void* payload, uint32_t length, Session* owner, uint32_t farSessionId,
                    int32_t interfaceId, const RtmfpSocketAddress* address, bool startupMode);
    // A startup datagram being read: what the answers to it may cost. Answers asked for outside
    // one come from a proven peer (an RHello for the reply address of a session's Forwarded
    // IHello) and are not counted.
    void beginDatagram(const RtmfpSocketAddress* source, uint32_t bytes);
    void endDatagram() {
        m_answers.endDatagram();
        m_reading = false;
    }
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
    bool m_reading = false;
};
