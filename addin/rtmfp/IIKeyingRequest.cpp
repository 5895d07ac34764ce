#include "rtmfp/IIKeyingRequest.h"

#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/Session.h"

IIKeyingRequest::IIKeyingRequest(CryptoAdapter* adapter, uint32_t initiatorSessionId, Certificate* certificate,
                                 const uint8_t* component, uint32_t componentLength, const uint8_t* chunk,
                                 uint32_t chunkLength, const uint8_t* signature, uint32_t signatureLength,
                                 const RtmfpSocketAddress* address, int32_t interfaceId)
    : m_adapter(adapter), m_initiatorSessionId(initiatorSessionId), m_certificate(certificate),
      m_component(component, componentLength), m_chunk(chunk, chunkLength), m_signature(signature, signatureLength),
      m_interfaceId(interfaceId) {
    adapter->retain();
    certificate->retain();
    m_address.assign(address);
}

IIKeyingRequest::~IIKeyingRequest() {
    RtmfpObject::releaseIfAny(m_session);
    RtmfpObject::releaseIfAny(m_responderComponent);
    RtmfpObject::releaseIfAny(m_riKeying);
    if (m_crypto != nullptr) m_adapter->releaseSessionCrypto(m_crypto);
    m_adapter->releaseCertificate(m_certificate);
    m_adapter->release();
}

void IIKeyingRequest::setSession(Session* session) {
    if (session != nullptr) session->retain();
    RtmfpObject::releaseIfAny(m_session);
    m_session = session;
}
