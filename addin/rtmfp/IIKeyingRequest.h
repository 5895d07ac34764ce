#pragma once

#include "rtmfp/Certificate.h"
#include "rtmfp/RtmfpSocketAddress.h"

class CryptoAdapter;
class Session;
class SessionCrypto;

// An IIKeying on its way from the cookie check to the approval steps (work items 3 and 4).
class IIKeyingRequest : public RtmfpObject {
public:
    IIKeyingRequest(CryptoAdapter* adapter, uint32_t initiatorSessionId, Certificate* certificate,
                    const uint8_t* component, uint32_t componentLength, const uint8_t* chunk, uint32_t chunkLength,
                    const uint8_t* signature, uint32_t signatureLength, const RtmfpSocketAddress* address,
                    int32_t interfaceId);
    ~IIKeyingRequest() override;

    void setSession(Session* session);

    CryptoAdapter* m_adapter;
    uint32_t m_initiatorSessionId;
    Certificate* m_certificate;
    RtmfpBuffer m_component;
    RtmfpBuffer m_chunk;
    RtmfpBuffer m_signature;
    RtmfpSocketAddress m_address;
    int32_t m_interfaceId;
    SessionCrypto* m_crypto = nullptr;
    RtmfpBuffer* m_responderComponent = nullptr;
    RtmfpBuffer* m_riKeying = nullptr;
    Session* m_session = nullptr;
};
