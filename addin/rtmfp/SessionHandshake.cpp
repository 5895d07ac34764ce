#include <cstring>

#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kOpenTimeout = 95000;
constexpr uint32_t kRoundStep = 1500;

void putSessionId(uint32_t id, RtmfpBuffer* out) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                              static_cast<uint8_t>(id >> 24)};
    out->append(bytes, 4);
}

bool appendField(const void* bytes, uint32_t length, RtmfpBuffer* out) {
    return appendVlu(length, out) && out->append(bytes, length);
}

RtmfpBuffer* copyOf(const RtmfpBuffer* buffer) {
    return buffer == nullptr ? nullptr : new RtmfpBuffer(buffer->data(), buffer->length());
}

// Work items 1 and 2.
class RHelloWork : public SessionWork {
public:
    RHelloWork(Session* session, CryptoAdapter* adapter, const RtmfpSocketAddress* source, int32_t interfaceId,
               const uint8_t* cookie, uint32_t cookieLength, Certificate* certificate)
        : SessionWork(session), m_adapter(adapter), m_interface(interfaceId), m_cookie(cookie, cookieLength),
          m_certificate(certificate) {
        if (source != nullptr) m_source.assign(source);
    }
    ~RHelloWork() override {
        if (m_owned) m_adapter->releaseCertificate(m_certificate);
        RtmfpObject::releaseIfAny(m_component);
        RtmfpObject::releaseIfAny(m_iiKeying);
    }
    CryptoAdapter* m_adapter;
    RtmfpSocketAddress m_source;
    int32_t m_interface;
    RtmfpBuffer m_cookie;
    Certificate* m_certificate;
    bool m_owned = true;
    RtmfpBuffer* m_component = nullptr;
    RtmfpBuffer* m_iiKeying = nullptr;
};

// Work items 7 and 8.
class RIKeyingWork : public SessionWork {
public:
    RIKeyingWork(Session* session, const uint8_t* signedPart, uint32_t signedLength, const uint8_t* component,
                 uint32_t componentLength, const uint8_t* signature, uint32_t signatureLength)
        : SessionWork(session), m_signed(signedPart, signedLength), m_component(component, componentLength),
          m_signature(signature, signatureLength) {}
    RtmfpBuffer m_signed;
    RtmfpBuffer m_component;
    RtmfpBuffer m_signature;
};

// Work items 9 and 10.
class CookieChangeWork : public SessionWork {
public:
    CookieChangeWork(Session* session, const uint8_t* cookie, uint32_t length)
        : SessionWork(session), m_cookie(cookie, length), m_output(nullptr, 0, RtmfpBuffer::kGrowable) {}
    RtmfpBuffer m_cookie;
    RtmfpBuffer m_output;
};
}  // namespace

// Sends IHellos to one candidate in rounds 1.5 s apart, growing, until the session moves on.
class IHelloSender : public RtmfpObject {
public:
    IHelloSender(Session* session, const RtmfpSocketAddress* candidate) : m_session(session) {
        session->retain();
        m_candidate.assign(candidate);
    }
    ~IHelloSender() override { m_session->release(); }

    static void onTimer(Timer* timer, uint32_t, void* argument) {
        auto* self = static_cast<IHelloSender*>(argument);
        Session* session = self->m_session;
        if (session->m_state != Session::S_IHELLO_SENT) {
            timer->cancel();
            return;
        }
        RtmfpBuffer payload(nullptr, 0, RtmfpBuffer::kGrowable);
        const RtmfpBuffer* epd = session->m_epd;
        appendField(epd != nullptr ? epd->data() : nullptr, epd != nullptr ? epd->length() : 0, &payload);
        payload.appendBuffer(session->m_tag);
        session->m_instance->handshake()->queueChunk(kChunkIHello, payload.data(), payload.length(), nullptr, 0, -1,
                                                     &self->m_candidate, true);
        ++self->m_rounds;
        timer->setNextFireIn(self->m_rounds * kRoundStep);
    }

    Session* m_session;
    RtmfpSocketAddress m_candidate;
    uint32_t m_rounds = 0;
};

// Sends the current IIKeying to the far address in growing rounds while the session waits for
// the responder's keying.
class IIKeyingSender : public RtmfpObject {
public:
    IIKeyingSender(Session* session, RtmfpBuffer* payload) : m_session(session), m_payload(payload) {
        session->retain();
        payload->retain();
    }
    ~IIKeyingSender() override {
        m_payload->release();
        m_session->release();
    }

    static void onTimer(Timer* timer, uint32_t, void* argument) {
        auto* self = static_cast<IIKeyingSender*>(argument);
        Session* session = self->m_session;
        if (session->m_state != Session::S_KEYING_SENT || session->m_keyingPayload != self->m_payload) {
            timer->cancel();
            return;
        }
        session->m_instance->handshake()->queueChunk(kChunkIIKeying, self->m_payload->data(), self->m_payload->length(),
                                                     nullptr, 0, session->m_interface, &session->m_farAddress, true);
        ++self->m_rounds;
        timer->setNextFireIn(self->m_rounds * kRoundStep);
    }

    Session* m_session;
    RtmfpBuffer* m_payload;
    uint32_t m_rounds = 0;
};

void Session::replaceBuffer(RtmfpBuffer*& field, const void* bytes, uint32_t length) {
    RtmfpObject::releaseIfAny(field);
    field = bytes != nullptr || length == 0 ? new RtmfpBuffer(bytes, length) : nullptr;
}

bool Session::openAsInitiator(const RtmfpBuffer* epd) {
    if (m_state != S_NEW) return false;
    m_tag = m_instance->registerTag(this);
    if (m_tag == nullptr) return false;
    m_state = S_IHELLO_SENT;
    m_flags |= kInitiator;
    if (epd != nullptr) {
        m_epd = copyOf(epd);
        m_instance->registerOpening(this, m_epd);
    }
    m_candidates =
        new SortedSet(addressLessByHash, addressEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true);
    m_openTimer = m_instance->scheduleTimer(onOpenTimer, this, kOpenTimeout, 0);
    return true;
}

bool Session::addCandidates(const RtmfpSocketAddress* address, RtmfpList* redirects) {
    if (m_state != S_IHELLO_SENT || m_candidates == nullptr) return false;
    const bool empty = redirects == nullptr || redirects->count() == 0;
    if (address != nullptr && empty && static_cast<uint32_t>(m_candidates->count()) < kMaxCandidates) {
        addCandidate(address, 0);
    }
    if (redirects != nullptr) {
        for (int32_t i = redirects->next(0); i > 0; i = redirects->next(i)) {
            if (static_cast<uint32_t>(m_candidates->count()) >= kMaxCandidates) break;
            addCandidate(static_cast<RtmfpSocketAddress*>(redirects->itemAt(i)), 0);
        }
    }
    return true;
}

bool Session::addCandidate(const RtmfpSocketAddress* address, uint32_t delay) {
    if (m_state != S_IHELLO_SENT || m_candidates == nullptr || address == nullptr || m_candidates->contains(address)) {
        return false;
    }
    auto* copy = new RtmfpSocketAddress();
    copy->assign(address);
    m_candidates->add(copy);
    copy->release();
    auto* sender = new IHelloSender(this, address);
    Timer* timer = m_instance->scheduleTimer(IHelloSender::onTimer, sender, delay, 0);
    sender->release();
    RtmfpObject::releaseIfAny(timer);  // the timer list holds it
    return timer != nullptr;
}

bool Session::hasCandidate(const RtmfpSocketAddress* address) const {
    if (m_state == S_KEYING_SENT) return m_farAddress.equals(address);
    return m_candidates != nullptr && m_candidates->contains(address);
}

bool Session::onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificateBytes,
                       uint32_t certificateLength, const RtmfpSocketAddress* source, int32_t interfaceId) {
    if (m_state != S_IHELLO_SENT) return false;
    CryptoAdapter* adapter = m_instance->crypto();
    Certificate* certificate = adapter->decodeCertificate(certificateBytes, certificateLength);
    if (certificate == nullptr) return false;
    if (m_epd != nullptr) {
        uint8_t* own = nullptr;
        uint32_t ownLength = 0;
        if (!adapter->epdForCertificate(certificate, &own, &ownLength)) {
            adapter->releaseCertificate(certificate);
            return false;
        }
        const bool same = m_epd->equalsBytes(own, ownLength);
        RtmfpFree(own);
        if (!same) {
            if (!adapter->epdMatchesCertificate(m_epd->data(), m_epd->length(), certificate)) {
                adapter->releaseCertificate(certificate);
                return false;
            }
            m_flags |= kCertificateMatched;
        }
    }
    auto* work = new RHelloWork(this, adapter, source, interfaceId, cookie, cookieLength, certificate);
    m_instance->post(Instance::kBuildIIKeying, work, true);
    work->release();
    return true;
}

bool Session::buildIIKeyingPayload(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* component,
                                   uint32_t componentLength, RtmfpBuffer* out) {
    CryptoAdapter* adapter = m_instance->crypto();
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    if (!adapter->copyOwnCertificate(&certificate, &certificateLength)) return false;
    out->setLength(0);
    putSessionId(m_localId, out);
    bool ok = appendField(cookie, cookieLength, out) && appendField(certificate, certificateLength, out) &&
              appendField(component, componentLength, out);
    RtmfpFree(certificate);
    uint8_t* signature = nullptr;
    uint32_t signatureLength = 0;
    ok = ok && adapter->makeSignature(out->data(), out->length(), &signature, &signatureLength);
    if (ok) {
        ok = out->append(signature, signatureLength);
        RtmfpFree(signature);
    }
    return ok;
}

void Session::buildIIKeying(RtmfpObject* record) {
    auto* work = static_cast<RHelloWork*>(record);
    CryptoAdapter* adapter = m_instance->crypto();
    bool ok = false;
    if (m_state == S_IHELLO_SENT && m_crypto == nullptr) {
        SessionCrypto* crypto = nullptr;
        uint8_t* component = nullptr;
        uint32_t componentLength = 0;
        adapter->checkSignature(nullptr, 0, nullptr, 0, work->m_certificate);
        if (adapter->makeInitiatorComponent(work->m_certificate, &crypto, &component, &componentLength)) {
            work->m_component = new RtmfpBuffer(component, componentLength);
            work->m_iiKeying = new RtmfpBuffer(nullptr, 0, RtmfpBuffer::kGrowable);
            ok = buildIIKeyingPayload(work->m_cookie.data(), work->m_cookie.length(), component, componentLength,
                                      work->m_iiKeying);
            RtmfpFree(component);
            if (ok) {
                m_crypto = crypto;
            } else {
                adapter->releaseSessionCrypto(crypto);
            }
        }
    }
    m_instance->post(ok ? Instance::kRHelloAccepted : Instance::kRelease, work, false);
}

void Session::startIIKeyingSender() {
    auto* sender = new IIKeyingSender(this, m_keyingPayload);
    Timer* timer = m_instance->scheduleTimer(IIKeyingSender::onTimer, sender, 0, 0);
    sender->release();
    RtmfpObject::releaseIfAny(timer);
}

void Session::onRHelloAccepted(RtmfpObject* record) {
    auto* work = static_cast<RHelloWork*>(record);
    if (m_state == S_IHELLO_SENT) {
        RtmfpSocketAddress previous;
        previous.assign(&m_farAddress);
        setFarAddress(&work->m_source);
        setInterface(work->m_interface);
        m_nearComponent = copyOf(work->m_component);
        RtmfpObject::releaseIfAny(m_keyingPayload);
        m_keyingPayload = copyOf(work->m_iiKeying);
        m_farCertificate = work->m_certificate;
        work->m_owned = false;
        Session* alternative = nullptr;
        if (m_epd == nullptr || hasFlag(kCertificateMatched)) {
            if (m_epd != nullptr) m_instance->unregisterOpening(this, m_epd);
            uint8_t* identity = nullptr;
            uint32_t identityLength = 0;
            if (m_instance->crypto()->epdForCertificate(m_farCertificate, &identity, &identityLength)) {
                replaceBuffer(m_identity, identity, identityLength);
                RtmfpFree(identity);
                alternative = m_instance->findSessionByEpd(m_identity);
                if (alternative == nullptr) alternative = m_instance->findOpeningByEpd(m_identity);
                if (alternative == nullptr) m_instance->registerOpening(this, m_identity);
            }
        } else {
            RtmfpObject::releaseIfAny(m_identity);
            m_identity = copyOf(m_epd);
        }
        retainUser();
        m_instance->offerSessionToPendingFlows(this, alternative, m_identity, &previous);
        releaseUser();
        if (m_state == S_IHELLO_SENT) {
            m_state = S_KEYING_SENT;
            startIIKeyingSender();
        }
    }
    m_instance->post(Instance::kRelease, work, false);
}

void Session::onRIKeying(const uint8_t* chunk, uint32_t length) {
    if (m_state != S_KEYING_SENT || length < 4) return;
    const uint8_t* end = chunk + length;
    uint32_t componentLength = 0;
    const uint32_t n = decodeVluLength(chunk + 4, &componentLength, end);
    if (n == 0) return;
    m_farId = static_cast<uint32_t>(chunk[0]) | static_cast<uint32_t>(chunk[1]) << 8 |
              static_cast<uint32_t>(chunk[2]) << 16 | static_cast<uint32_t>(chunk[3]) << 24;
    const uint8_t* component = chunk + 4 + n;
    const uint8_t* signature = component + componentLength;
    auto* work = new RIKeyingWork(this, chunk, static_cast<uint32_t>(signature - chunk), component, componentLength,
                                  signature, static_cast<uint32_t>(end - signature));
    m_instance->post(Instance::kVerifyRIKeying, work, true);
    work->release();
    m_flags &= ~kCookieChangeAccepted;
}

void Session::verifyRIKeying(RtmfpObject* record) {
    auto* work = static_cast<RIKeyingWork*>(record);
    bool ok = false;
    if (!m_keysVerified && m_nearComponent != nullptr && m_crypto != nullptr) {
        RtmfpBuffer signedData(work->m_signed.data(), work->m_signed.length(), RtmfpBuffer::kGrowable);
        CryptoAdapter* adapter = m_instance->crypto();
        ok = signedData.appendBuffer(m_nearComponent) &&
             adapter->checkSignature(signedData.data(), signedData.length(), work->m_signature.data(),
                                     work->m_signature.length(), m_farCertificate) &&
             adapter->completeInitiator(m_farCertificate, work->m_component.data(), work->m_component.length(),
                                        m_crypto);
        if (ok) m_keysVerified = true;
    }
    m_instance->post(ok ? Instance::kCompleteInitiator : Instance::kRelease, work, false);
}

void Session::completeInitiator(RtmfpObject* record) {
    auto* work = static_cast<RIKeyingWork*>(record);
    if (m_state == S_KEYING_SENT) {
        replaceBuffer(m_farComponent, work->m_component.data(), work->m_component.length());
        m_flags |= kKeyed;
        m_state = S_OPEN;
        m_instance->registerAddress(this, &m_farAddress);
        m_flags |= kAddressRegistered;
        m_instance->registerEpd(this, m_identity);
        if (m_tag != nullptr) {
            m_instance->unregisterTag(this, m_tag);
            m_tag->release();
            m_tag = nullptr;
        }
        m_instance->unregisterOpening(this, m_identity);
        m_instance->unregisterOpening(this, m_epd);
        dropTimer(m_openTimer);
        startOpenTimers();
        retain();
        m_instance->offerSessionToPendingFlows(this, nullptr, m_identity, &m_farAddress);
        RtmfpList kept(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
        kept.appendAll(&m_keptDatagrams);
        m_keptDatagrams.clear();
        for (int32_t i = kept.next(0); i > 0; i = kept.next(i)) {
            auto* datagram = static_cast<RtmfpBuffer*>(kept.itemAt(i));
            m_instance->onDatagram(datagram->data(), datagram->length(), &m_farAddress, m_interface);
        }
        release();
    }
    m_instance->post(Instance::kRelease, work, false);
}

void Session::onCookieChange(const uint8_t* chunk, uint32_t length) {
    if (m_state != S_KEYING_SENT || !hasFlag(kCookieChangeAccepted) || m_keyingPayload == nullptr) return;
    uint32_t oldLength = 0;
    const uint32_t n = decodeVluLength(chunk, &oldLength, chunk + length);
    if (n == 0) return;
    m_flags &= ~kCookieChangeAccepted;
    m_keyingPayload->release();
    m_keyingPayload = nullptr;
    const uint8_t* cookie = chunk + n + oldLength;
    auto* work = new CookieChangeWork(this, cookie, static_cast<uint32_t>(chunk + length - cookie));
    m_instance->post(Instance::kBuildIIKeyingAfterCookieChange, work, true);
    work->release();
}

void Session::buildIIKeyingAfterCookieChange(RtmfpObject* record) {
    auto* work = static_cast<CookieChangeWork*>(record);
    const bool ok = m_state == S_KEYING_SENT && !m_keysVerified && m_keyingPayload == nullptr &&
                    m_nearComponent != nullptr && m_farComponent == nullptr &&
                    buildIIKeyingPayload(work->m_cookie.data(), work->m_cookie.length(), m_nearComponent->data(),
                                         m_nearComponent->length(), &work->m_output);
    m_instance->post(ok ? Instance::kResendIIKeying : Instance::kRelease, work, false);
}

void Session::resendIIKeying(RtmfpObject* record) {
    auto* work = static_cast<CookieChangeWork*>(record);
    if (m_state == S_KEYING_SENT) {
        replaceBuffer(m_keyingPayload, work->m_output.data(), work->m_output.length());
        startIIKeyingSender();
    }
    m_instance->post(Instance::kRelease, work, false);
}

bool Session::acceptAsResponder(IIKeyingRequest* request) {
    if (m_state != S_NEW || request == nullptr) return false;
    uint8_t* identity = nullptr;
    uint32_t identityLength = 0;
    if (!m_instance->crypto()->epdForCertificate(request->m_certificate, &identity, &identityLength)) return false;
    replaceBuffer(m_identity, identity, identityLength);
    RtmfpFree(identity);
    request->setSession(this);
    m_state = S_OPEN;
    m_flags &= ~kInitiator;
    m_farId = request->m_initiatorSessionId;
    setFarAddress(&request->m_address);
    setInterface(request->m_interfaceId);
    m_instance->registerEpd(this, m_identity);
    m_nearComponent = copyOf(request->m_responderComponent);
    replaceBuffer(m_farComponent, request->m_component.data(), request->m_component.length());
    request->m_certificate->retain();
    m_farCertificate = request->m_certificate;
    m_crypto = request->m_crypto;
    request->m_crypto = nullptr;
    m_flags |= kKeyed;
    m_instance->post(Instance::kBuildRIKeying, request, false);
    startOpenTimers();
    m_instance->offerSessionToPendingFlows(this, nullptr, m_identity, &m_farAddress);
    return true;
}

void Session::buildRIKeying(IIKeyingRequest* request) {
    CryptoAdapter* adapter = m_instance->crypto();
    auto* payload = new RtmfpBuffer(nullptr, 0, RtmfpBuffer::kGrowable);
    putSessionId(m_localId, payload);
    bool ok = m_nearComponent != nullptr && appendField(m_nearComponent->data(), m_nearComponent->length(), payload);
    if (ok) {
        RtmfpBuffer signedData(payload->data(), payload->length(), RtmfpBuffer::kGrowable);
        uint8_t* signature = nullptr;
        uint32_t signatureLength = 0;
        ok = signedData.appendBuffer(&request->m_component) &&
             adapter->makeSignature(signedData.data(), signedData.length(), &signature, &signatureLength);
        if (ok) {
            ok = payload->append(signature, signatureLength);
            RtmfpFree(signature);
        }
    }
    if (ok) {
        RtmfpObject::releaseIfAny(request->m_riKeying);
        request->m_riKeying = payload;
    } else {
        payload->release();
    }
    m_instance->post(ok ? Instance::kSendRIKeying : Instance::kRelease, request, false);
}

void Session::sendRIKeying(IIKeyingRequest* request) {
    if (m_state == S_OPEN && request->m_riKeying != nullptr) {
        RtmfpObject::releaseIfAny(m_keyingPayload);
        m_keyingPayload = copyOf(request->m_riKeying);
        m_instance->handshake()->queueChunk(kChunkRIKeying, m_keyingPayload->data(), m_keyingPayload->length(), nullptr,
                                            m_farId, m_interface, &m_farAddress, true);
    }
    m_instance->post(Instance::kRelease, request, false);
}

bool Session::onRepeatedIIKeying(const Certificate* certificate, uint32_t initiatorSessionId, const uint8_t* component,
                                 uint32_t componentLength) {
    if (m_state != S_OPEN || hasFlag(kInitiator) || initiatorSessionId != m_farId || m_farComponent == nullptr ||
        !m_farComponent->equalsBytes(component, componentLength) ||
        !m_instance->crypto()->sameCertificate(m_farCertificate, certificate) || m_keyingPayload == nullptr) {
        return false;
    }
    m_instance->handshake()->queueChunk(kChunkRIKeying, m_keyingPayload->data(), m_keyingPayload->length(), nullptr,
                                        m_farId, m_interface, &m_farAddress, true);
    return true;
}

bool Session::checkFarCertificate(const RtmfpBuffer* epd) const {
    return m_farCertificate != nullptr && epd != nullptr &&
           m_instance->crypto()->epdMatchesCertificate(epd->data(), epd->length(), m_farCertificate);
}

void Session::runWorkItem(int32_t type, RtmfpObject* record) {
    if (record == nullptr) return;
    if (type == Instance::kBuildRIKeying || type == Instance::kSendRIKeying) {
        auto* request = static_cast<IIKeyingRequest*>(record);
        if (request->m_session == nullptr) return;
        if (type == Instance::kBuildRIKeying)
            request->m_session->buildRIKeying(request);
        else
            request->m_session->sendRIKeying(request);
        return;
    }
    if (type == Instance::kFlowsAddressChanged) {
        static_cast<Session*>(record)->notifyFlowsAddressChanged();
        return;
    }
    Session* session = static_cast<SessionWork*>(record)->m_session;
    switch (type) {
    case Instance::kBuildIIKeying: session->buildIIKeying(record); break;
    case Instance::kRHelloAccepted: session->onRHelloAccepted(record); break;
    case Instance::kVerifyRIKeying: session->verifyRIKeying(record); break;
    case Instance::kCompleteInitiator: session->completeInitiator(record); break;
    case Instance::kBuildIIKeyingAfterCookieChange: session->buildIIKeyingAfterCookieChange(record); break;
    case Instance::kResendIIKeying: session->resendIIKeying(record); break;
    default: break;
    }
}
