#pragma once

#include "rtmfp/RtmfpSocketAddress.h"

class Instance;
class SessionCrypto;

// A session as the instance's receive path and send queues see it: the startup pseudo-session
// and every real session.
class SessionBase : public RtmfpObject {
public:
    explicit SessionBase(Instance* instance) : m_instance(instance) {}

    // 0 nothing sent, 1 sent and nothing more (startup session), 2 a packet was produced.
    virtual int32_t fillPacket(int32_t interfaceId, int32_t priority) = 0;
    // Null: the crypto adapter's default (startup) keys.
    virtual SessionCrypto* encryptionContext() = 0;
    virtual SessionCrypto* decryptionContext() { return encryptionContext(); }
    virtual bool prepareHeader(bool rememberSendTime) {
        (void)rememberSendTime;
        return true;
    }
    // The chunks of the instance's current received packet.
    virtual void onPacket(const RtmfpSocketAddress* source, uint32_t sessionId, int32_t interfaceId) = 0;
    // A datagram for this session that its keys could not decrypt.
    virtual void onStartupPacket(const RtmfpSocketAddress* source, int32_t interfaceId, const uint8_t* datagram,
                                 uint32_t length) {
        (void)source, (void)interfaceId, (void)datagram, (void)length;
    }

    Instance* instance() const { return m_instance; }

protected:
    Instance* m_instance;
};
