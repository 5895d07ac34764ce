#include "rtmfp/HandshakeSession.h"

#include <cstring>

#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/Session.h"
#include "rtmfp/StartupChunk.h"

HandshakeSession::HandshakeSession(Instance* instance)
    : SessionBase(instance), m_queue(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny) {}

HandshakeSession::~HandshakeSession() = default;

bool HandshakeSession::queueOne(uint8_t type, const void* payload, uint32_t length, Session* owner,
                                uint32_t farSessionId, int32_t interfaceId, const RtmfpSocketAddress* address,
                                bool startupMode) {
    if (queuedCount() >= kQueueLimit) return false;
    // The startup session's own answers go to an unproven source address.
    const bool answer = owner == nullptr && (type == kChunkRHello || type == kChunkCookieChange);
    if (answer && m_reading && !m_answers.allow(address, kPacketOverheadBytes + length, m_instance->now()))
        return false;
    auto* chunk = new StartupChunk(owner, farSessionId, interfaceId, type, startupMode, address, payload, length);
    const bool queued = m_queue.appendItem(chunk) > 0;
    chunk->release();
    return queued && m_instance->requestSend(this, 3, interfaceId);
}

void HandshakeSession::beginDatagram(const RtmfpSocketAddress* source, uint32_t bytes) {
    m_answers.received(source, bytes, m_instance->now());
    m_reading = true;
}

bool HandshakeSession::queueChunk(uint8_t type, const void* payload, uint32_t length, Session* owner,
                                  uint32_t farSessionId, int32_t interfaceId, const RtmfpSocketAddress* address,
                                  bool startupMode) {
    if (address == nullptr || (payload == nullptr && length != 0) || length > 0xffff) return false;
    if (interfaceId >= 0) {
        return queueOne(type, payload, length, owner, farSessionId, interfaceId, address, startupMode);
    }
    bool any = false;
    for (int32_t id = m_instance->nextInterfaceId(0); id > 0; id = m_instance->nextInterfaceId(id)) {
        any |= queueOne(type, payload, length, owner, farSessionId, id, address, startupMode);
    }
    return any;
}

int32_t HandshakeSession::fillPacket(int32_t interfaceId, int32_t) {
    StartupChunk* chunk = nullptr;
    for (int32_t i = m_queue.next(0); i > 0;) {
        auto* candidate = static_cast<StartupChunk*>(m_queue.itemAt(i));
        if (candidate->m_interfaceId == interfaceId) {
            chunk = candidate;
            chunk->retain();
            m_queue.remove(i);
            break;
        }
        if (!m_instance->hasInterface(candidate->m_interfaceId)) {
            m_queue.remove(i);
            i = m_queue.next(0);
            continue;
        }
        i = m_queue.next(i);
    }
    int32_t result = 0;
    if (chunk != nullptr) {
        Session* owner = chunk->m_owner;
        SessionCrypto* context = owner != nullptr ? owner->encryptionContext() : nullptr;
        Instance* instance = m_instance;
        instance->beginPacket(5000, chunk->m_startupMode);
        const uint8_t header[3] = {chunk->m_type, static_cast<uint8_t>(chunk->m_payload.length() >> 8),
                                   static_cast<uint8_t>(chunk->m_payload.length())};
        // Padding is what ends a packet's chunks: bytes of 0xff.
        uint8_t padding[kHelloChunkBytes];
        std::memset(padding, 0xff, sizeof(padding));
        const uint32_t chunkBytes = 3 + chunk->m_payload.length();
        const bool padded = chunk->m_type == kChunkIHello && owner == nullptr && chunkBytes < kHelloChunkBytes;
        if (instance->appendPacketBytes(header, 3) &&
            instance->appendPacketBytes(chunk->m_payload.data(), chunk->m_payload.length()) &&
            (!padded || instance->appendPacketBytes(padding, kHelloChunkBytes - chunkBytes))) {
            if (owner != nullptr && !chunk->m_startupMode) {
                owner->prepareHeader(true);
            }
            instance->sendPacket(context, chunk->m_farSessionId, &chunk->m_address, interfaceId);
        }
        chunk->release();
        result = m_queue.count() == 0 ? 1 : 2;
    }
    if (m_instance->isClosing() && m_queue.count() == 0) m_instance->checkShutdownComplete();
    return result;
}

void HandshakeSession::onPacket(const RtmfpSocketAddress* source, uint32_t, int32_t interfaceId) {
    Instance* instance = m_instance;
    if ((instance->received().flags() & kPacketModeMask) != kPacketModeStartup) return;
    uint8_t type = 0;
    uint32_t length = 0;
    const uint8_t* chunk;
    while ((chunk = instance->nextChunk(&type, &length)) != nullptr) {
        const uint8_t* end = chunk + length;
        bool ok = true;
        if (type == kChunkIHello) {
            uint32_t epdLength = 0;
            const uint32_t n = decodeVluLength(chunk, &epdLength, end);
            ok = n != 0 && instance->sendRHello(chunk + n, epdLength, chunk + n + epdLength, length - n - epdLength,
                                                source, interfaceId, false);
        } else if (type == kChunkIIKeying) {
            ok = onIIKeyingChunk(chunk, length, source, interfaceId);
        } else if (type == kChunkRHello) {
            uint32_t tagLength = 0, cookieLength = 0;
            const uint32_t n = decodeVluLength(chunk, &tagLength, end);
            const uint32_t m = n == 0 ? 0 : decodeVluLength(chunk + n + tagLength, &cookieLength, end);
            if (m == 0) return;
            const uint8_t* cookie = chunk + n + tagLength + m;
            ok = instance->onRHello(chunk + n, tagLength, cookie, cookieLength, cookie + cookieLength,
                                    static_cast<uint32_t>(end - cookie - cookieLength), source, interfaceId);
        } else if (type == kChunkRedirect) {
            ok = onRedirectChunk(chunk, length, source);
        }
        if (!ok) return;
    }
}

bool HandshakeSession::onIIKeyingChunk(const uint8_t* chunk, uint32_t length, const RtmfpSocketAddress* source,
                                       int32_t interfaceId) {
    if (length < 4) return false;
    const uint8_t* end = chunk + length;
    const uint32_t initiatorId = static_cast<uint32_t>(chunk[0]) | static_cast<uint32_t>(chunk[1]) << 8 |
                                 static_cast<uint32_t>(chunk[2]) << 16 | static_cast<uint32_t>(chunk[3]) << 24;
    if (initiatorId == 0) return false;
    const uint8_t* cursor = chunk + 4;
    const uint8_t* fields[3];
    uint32_t lengths[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = decodeVluLength(cursor, &lengths[i], end);
        if (n == 0) return false;
        fields[i] = cursor + n;
        cursor = fields[i] + lengths[i];
    }
    return m_instance->onIIKeying(chunk, length, initiatorId, fields[0], lengths[0], fields[1], lengths[1], fields[2],
                                  lengths[2], cursor, static_cast<uint32_t>(end - cursor), source, interfaceId);
}

bool HandshakeSession::onRedirectChunk(const uint8_t* chunk, uint32_t length, const RtmfpSocketAddress* source) {
    const uint8_t* end = chunk + length;
    uint32_t tagLength = 0;
    const uint32_t n = decodeVluLength(chunk, &tagLength, end);
    if (n == 0) return false;
    RtmfpList addresses(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    const uint8_t* cursor = chunk + n + tagLength;
    while (cursor < end) {
        auto* address = new RtmfpSocketAddress();
        const uint32_t used = address->decode(cursor, end);
        if (used == 0) {
            address->release();
            return false;
        }
        address->setOrigin(0);
        addresses.appendItem(address);
        address->release();
        cursor += used;
    }
    return m_instance->onRedirect(chunk + n, tagLength, source, &addresses);
}
