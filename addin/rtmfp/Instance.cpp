#include "rtmfp/Instance.h"

#include <cstring>

#include "rtmfp/GroupManager.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kSweepIdle = 3600000;
constexpr uint32_t kMaxTimerWait = 5000;
constexpr uint32_t kMaxMetadata = 512;
constexpr uint32_t kCookiePeriod = 75;

bool sessionIsOpenVisit(void* item, void* context) {
    auto* session = static_cast<Session*>(item);
    if (session->isOpen()) {
        *static_cast<Session**>(context) = session;
        return false;
    }
    return true;
}
}  // namespace

Instance::Instance(RtmfpHost* host, RtmfpListener* listener, CryptoAdapter* crypto, FlowMetadataCodec* codec)
    : m_host(host), m_listener(listener), m_crypto(crypto), m_codec(codec),
      m_interfaces(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny),
      m_sessions(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny), m_tags(bufferLessByHash, bufferEquals),
      m_opening(bufferLessByHash, bufferEquals),
      m_pendingFlows(objectLess, pointerEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true),
      m_addresses(addressLessByHash, addressEquals), m_epds(bufferLessByHash, bufferEquals), m_timers(nullptr),
      m_pendingWork(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny), m_handshake(this),
      m_scratch(nullptr, 0, RtmfpBuffer::kGrowable) {
    if (host == nullptr || listener == nullptr || crypto == nullptr || codec == nullptr) RtmfpFatal();
    if (!crypto->randomBytes(m_cookieSecret, sizeof(m_cookieSecret)) ||
        !crypto->randomBytes(m_cookieTag, sizeof(m_cookieTag)) ||
        !crypto->randomBytes(m_mobilitySecret, sizeof(m_mobilitySecret))) {
        RtmfpFatal();
    }
    crypto->retain();
    codec->retain();
    m_timers = new Clock(this);
    m_lastTransmission = now() - 1;
    m_secondsTimer = scheduleTimer(onSecondsTimer, this, 1000, 1000, false);
    m_sweepTimer = scheduleTimer(onKeepaliveSweep, this, kSweepIdle, 5000, false);
}

Instance::~Instance() {
    shutdown();
    if (m_groupManager != nullptr) m_groupManager->release(), m_groupManager = nullptr;
    if (m_secondsTimer != nullptr) m_secondsTimer->cancel(), m_secondsTimer->release();
    if (m_sweepTimer != nullptr) m_sweepTimer->cancel(), m_sweepTimer->release();
    m_handshake.clear();
    m_pendingFlows.clear();
    m_pendingWork.clear();
    m_tags.clear();
    m_opening.clear();
    m_addresses.clear();
    m_epds.clear();
    m_sessions.clear();
    m_interfaces.clear();
    m_timers->release();
    m_codec->release();
    m_crypto->release();
    std::memset(m_cookieSecret, 0, sizeof(m_cookieSecret));
    std::memset(m_mobilitySecret, 0, sizeof(m_mobilitySecret));
}

// Interfaces and sending.

int32_t Instance::addInterface(int32_t kind) {
    auto* queue = new SessionSendQueue(this, -1, kind);
    const int32_t id = m_interfaces.appendItem(queue);
    queue->release();
    if (id >= 0) queue->setInterfaceId(id);
    return id;
}

bool Instance::hasInterface(int32_t interfaceId) const {
    return m_interfaces.isItemIndex(interfaceId) && m_interfaces.itemAt(interfaceId) != nullptr;
}

int32_t Instance::interfaceCount() const { return m_interfaces.count(); }

bool Instance::serviceInterface(int32_t interfaceId) {
    if (!hasInterface(interfaceId)) return false;
    auto* queue = static_cast<SessionSendQueue*>(m_interfaces.itemAt(interfaceId));
    queue->retain();
    const int32_t result = queue->service();
    queue->release();
    if (result != 0) m_lastTransmission = now();
    return result == 2;
}

bool Instance::requestSend(SessionBase* session, int32_t priority, int32_t interfaceId) {
    if (!hasInterface(interfaceId)) return false;
    return static_cast<SessionSendQueue*>(m_interfaces.itemAt(interfaceId))->enqueue(session, priority);
}

// Packets.

bool Instance::finishPacket(SessionCrypto* context, uint32_t farSessionId) {
    const uint8_t* plaintext = nullptr;
    uint32_t length = 0;
    if (!m_packet.closePacket(now(), &plaintext, &length)) return false;
    uint32_t protectedLength = 0;
    if (!m_crypto->protectPacket(context, plaintext, length, m_output + 4, kOutputBytes - 4, &protectedLength)) {
        return false;
    }
    m_outputLength = protectedLength + 4;
    // The scramble reads 12 bytes; a short datagram reads zeros past its end.
    if (m_outputLength <= 11) std::memset(m_output + m_outputLength, 0, 8);
    scrambleSessionId(m_output, m_outputLength, farSessionId);
    return true;
}

bool Instance::sendPacket(SessionCrypto* context, uint32_t farSessionId, const RtmfpSocketAddress* to,
                          int32_t interfaceId) {
    if (!finishPacket(context, farSessionId)) return false;
    sockaddr_storage address;
    uint32_t addressLength = sizeof(address);
    if (!to->getSockaddr(&address, &addressLength)) return false;
    return m_host->sendDatagram(m_output, m_outputLength, reinterpret_cast<const sockaddr*>(&address), addressLength,
                                interfaceId);
}

void Instance::onDatagram(const uint8_t* bytes, uint32_t length, const RtmfpSocketAddress* source,
                          int32_t interfaceId) {
    if (bytes == nullptr || source == nullptr || length < 4) return;
    // Bodies never decrypt to more than the plaintext area.
    if (length - 4 > PacketAssembly::kPlaintextBytes) return;
    const uint32_t sessionId = datagramSessionId(bytes, length);
    SessionBase* session = sessionId == 0 ? static_cast<SessionBase*>(&m_handshake) : sessionById(sessionId);
    if (session == nullptr) return;
    session->retain();
    uint32_t plainLength = 0;
    if (!m_crypto->unprotectPacket(session->decryptionContext(), bytes + 4, length - 4, m_plaintext,
                                   sizeof(m_plaintext), &plainLength)) {
        session->onStartupPacket(source, interfaceId, bytes, length);
    } else if (plainLength != 0 && m_received.parse(m_plaintext, plainLength)) {
        // The answers a startup datagram asks for are paid for by its bytes.
        const bool startup = session == &m_handshake;
        if (startup) m_handshake.beginDatagram(source, length);
        session->onPacket(source, sessionId, interfaceId);
        if (startup) m_handshake.endDatagram();
    }
    session->release();
}

// Timers and work items.

Timer* Instance::scheduleTimer(Timer::Callback callback, void* context, uint32_t delay, int32_t period,
                               bool retainContext) {
    auto* timer = new Timer(callback, context, retainContext);
    if (!TimerList::schedule(m_timers, timer, delay, period)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

uint32_t Instance::timeToNextTimer(bool hostWakeups) {
    m_hostWakeups = hostWakeups;
    if (hostWakeups && m_timers->count() == 0) m_announced = now() + kMaxTimerWait;
    uint32_t fire = 0;
    if (hostWakeups && m_timers->nextFireTime(&fire)) m_announced = fire;
    return m_timers->timeToNext(kMaxTimerWait);
}

void Instance::fireTimers() {
    m_hostWakeups = false;
    retain();
    m_timers->fireDue();
    release();
}

void Instance::rescheduleWakeup() {
    uint32_t fire = 0;
    if (!m_hostWakeups || !m_timers->nextFireTime(&fire)) return;
    if (Timer::isBefore(fire, m_announced)) {
        m_announced = fire;
        m_host->scheduleWakeup(fire);
    }
}

void Instance::onSecondsTimer(Timer*, uint32_t, void* instance) { ++static_cast<Instance*>(instance)->m_seconds; }

namespace {
struct SweepChoice {
    Session* oldest = nullptr;
    uint32_t now = 0;
};
}  // namespace

void Instance::onKeepaliveSweep(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<Instance*>(argument);
    if (Timer::isBefore(now, self->m_lastTransmission + kSweepIdle)) {
        timer->setFireTime(self->m_lastTransmission + kSweepIdle);
        return;
    }
    Session* oldest = nullptr;
    self->m_addresses.forEach(
        [](const void*, RtmfpObject* value, void* context) {
            auto* session = static_cast<Session*>(value);
            auto** best = static_cast<Session**>(context);
            if (session->isOpen() && !session->hasFlag(Session::kPingOutstanding) &&
                (*best == nullptr || Timer::isBefore(session->lastSendTime(), (*best)->lastSendTime()))) {
                *best = session;
            }
            return true;
        },
        &oldest);
    if (oldest != nullptr) oldest->sendKeepalive();
}

void Instance::post(int32_t type, RtmfpObject* object, bool keepAlive, void* argument) {
    if (object != nullptr && keepAlive) m_pendingWork.appendItem(object);
    m_host->post(type, object, argument);
}

void Instance::runWorkItem(int32_t type, RtmfpObject* object) {
    retain();
    switch (type) {
    case kRelease: {
        const int32_t index = m_pendingWork.indexOf(object);
        if (index > 0) m_pendingWork.remove(index);
        break;
    }
    case kCompleteResponderKeying: completeResponderKeying(static_cast<IIKeyingRequest*>(object)); break;
    case kAcceptIIKeying: acceptIIKeying(static_cast<IIKeyingRequest*>(object)); break;
    case kBuildIIKeying:
    case kRHelloAccepted:
    case kBuildRIKeying:
    case kSendRIKeying:
    case kVerifyRIKeying:
    case kCompleteInitiator:
    case kBuildIIKeyingAfterCookieChange:
    case kResendIIKeying:
    case kFlowsAddressChanged: Session::runWorkItem(type, object); break;
    case kSendFlowWritable: static_cast<SendFlow*>(object)->notifyWritable(); break;
    case kRecvFlowDelivery: static_cast<RecvFlow*>(object)->onDeliveryWorkItem(); break;
    case kInstanceClosed: m_host->onInstanceClosed(); break;
    default: break;
    }
    release();
}

// Sessions and tables.

Session* Instance::newSession() {
    if (m_closing) return nullptr;
    auto* session = new Session(this);
    const int32_t index = m_sessions.appendItem(session);
    if (index < 0) {
        session->release();
        return nullptr;
    }
    session->setLocalSessionId(static_cast<uint32_t>(index - 1));
    session->release();
    return session;
}

Session* Instance::sessionById(uint32_t id) const {
    const auto index = static_cast<int64_t>(id) + 1;
    if (index > 0x7fffffff || !m_sessions.isItemIndex(static_cast<int32_t>(index))) return nullptr;
    return static_cast<Session*>(m_sessions.itemAt(static_cast<int32_t>(index)));
}

void Instance::removeSession(uint32_t id) {
    if (sessionById(id) == nullptr) return;
    m_sessions.remove(static_cast<int32_t>(id + 1));
    checkShutdownComplete();
}

RtmfpBuffer* Instance::registerTag(Session* session) {
    if (m_closing) return nullptr;
    for (;;) {
        uint8_t bytes[kTagBytes];
        if (!m_crypto->randomBytes(bytes, sizeof(bytes))) return nullptr;
        auto* tag = new RtmfpBuffer(bytes, sizeof(bytes));
        if (m_tags.get(tag) == nullptr) {
            m_tags.put(tag, session);
            return tag;
        }
        tag->release();
    }
}

void Instance::unregisterTag(Session* session, const RtmfpBuffer* tag) {
    if (tag == nullptr) return;
    RtmfpObject* owner = m_tags.get(tag);
    if (owner != nullptr && (session == nullptr || owner == session)) m_tags.remove(tag);
}

Session* Instance::sessionByTag(const uint8_t* tag, uint32_t length) const {
    if (tag == nullptr || length == 0) return nullptr;
    RtmfpBuffer key(tag, length, RtmfpBuffer::kBorrow);
    return static_cast<Session*>(m_tags.get(&key));
}

namespace {
struct CandidateSearch {
    const RtmfpSocketAddress* address;
    Session* found;
};
}  // namespace

Session* Instance::findOpeningByAddress(const RtmfpSocketAddress* address) const {
    CandidateSearch search{address, nullptr};
    m_tags.forEach(
        [](const void*, RtmfpObject* value, void* context) {
            auto* s = static_cast<CandidateSearch*>(context);
            auto* session = static_cast<Session*>(value);
            if (session->hasFlag(Session::kInitiator) && session->hasCandidate(s->address)) {
                s->found = session;
                return false;
            }
            return true;
        },
        &search);
    return search.found;
}

void Instance::registerAddress(Session* session, const RtmfpSocketAddress* address) {
    auto* key = new RtmfpSocketAddress();
    key->assign(address);
    m_addresses.remove(key);
    m_addresses.put(key, session);
    key->release();
}

void Instance::unregisterAddress(Session* session, const RtmfpSocketAddress* address) {
    if (m_addresses.get(address) == session) m_addresses.remove(address);
}

Session* Instance::sessionByAddress(const RtmfpSocketAddress* address) const {
    return static_cast<Session*>(m_addresses.get(address));
}

void Instance::registerEpd(Session* session, const RtmfpBuffer* epd) {
    if (epd == nullptr || session == nullptr) return;
    auto* set = static_cast<SortedSet*>(m_epds.get(epd));
    if (set == nullptr) {
        set = new SortedSet(objectLess, pointerEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true);
        auto* key = new RtmfpBuffer(epd->data(), epd->length());
        m_epds.put(key, set);
        key->release();
        set->release();
    }
    set->add(session);
}

void Instance::unregisterEpd(Session* session, const RtmfpBuffer* epd) {
    if (epd == nullptr) return;
    auto* set = static_cast<SortedSet*>(m_epds.get(epd));
    if (set == nullptr) return;
    set->removeIdentical(session);
    if (set->count() == 0) m_epds.remove(epd);
}

Session* Instance::findSessionByEpd(const RtmfpBuffer* epd) const {
    if (epd == nullptr) return nullptr;
    auto* set = static_cast<SortedSet*>(m_epds.get(epd));
    Session* found = nullptr;
    if (set != nullptr) set->forEach(sessionIsOpenVisit, &found);
    return found;
}

Session* Instance::findOpenSession(const RtmfpBuffer* epd, const RtmfpList* addresses) const {
    if (epd != nullptr) return findSessionByEpd(epd);
    if (addresses == nullptr) return nullptr;
    for (int32_t i = addresses->next(0); i > 0; i = addresses->next(i)) {
        Session* session = sessionByAddress(static_cast<const RtmfpSocketAddress*>(addresses->itemAt(i)));
        if (session != nullptr && session->isOpen()) return session;
    }
    return nullptr;
}

void Instance::registerOpening(Session* session, const RtmfpBuffer* epd) {
    if (epd == nullptr) return;
    auto* key = new RtmfpBuffer(epd->data(), epd->length());
    m_opening.remove(key);
    m_opening.put(key, session);
    key->release();
}

Session* Instance::findOpeningByEpd(const RtmfpBuffer* epd) const {
    return epd == nullptr ? nullptr : static_cast<Session*>(m_opening.get(epd));
}

void Instance::unregisterOpening(Session* session, const RtmfpBuffer* epd) {
    if (epd != nullptr && m_opening.get(epd) == session) m_opening.remove(epd);
}

// Flows.

SendFlow* Instance::openFlow(const sockaddr* const* addresses, uint32_t count, RtmfpBuffer* epd,
                             const FlowMetadata* metadata, int32_t priority, uint32_t capacity, RecvFlow* associated) {
    auto* flow = new SendFlow(this, nullptr, epd, nullptr, capacity, priority);
    if (!attachFlowMetadata(metadata, flow) || (associated != nullptr && !flow->setReturnAssociation(associated))) {
        flow->close();
        flow->release();
        return nullptr;
    }
    addPendingFlow(flow);
    flow->openTo(addresses, count, 0, 0);
    flow->enableCloseReport();
    return flow;
}

SendFlow* Instance::openFlowByEpd(const sockaddr* const* addresses, uint32_t count, const EndpointDiscriminator* epd,
                                  const FlowMetadata* metadata, int32_t priority, uint32_t capacity,
                                  RecvFlow* associated) {
    if (m_closing || (count != 0 && addresses == nullptr)) return nullptr;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!m_crypto->encodeEpd(epd, &bytes, &length)) return nullptr;
    RtmfpBuffer* buffer = bytes != nullptr ? new RtmfpBuffer(bytes, length) : nullptr;
    RtmfpFree(bytes);
    SendFlow* flow = openFlow(addresses, count, buffer, metadata, priority, capacity, associated);
    RtmfpObject::releaseIfAny(buffer);
    return flow;
}

SendFlow* Instance::openFlowByPeerId(const sockaddr* const* addresses, uint32_t count, const uint8_t* epd,
                                     uint32_t epdLength, const FlowMetadata* metadata, int32_t priority,
                                     uint32_t capacity, RecvFlow* associated) {
    if (m_closing || (count != 0 && addresses == nullptr) || epd == nullptr || epdLength == 0) return nullptr;
    auto* buffer = new RtmfpBuffer(epd, epdLength);
    SendFlow* flow = openFlow(addresses, count, buffer, metadata, priority, capacity, associated);
    buffer->release();
    return flow;
}

SendFlow* Instance::openFlowOnSessionOf(const Flow* existing, const FlowMetadata* metadata, int32_t priority,
                                        uint32_t capacity, RecvFlow* associated) {
    if (m_closing || existing == nullptr || existing->instance() != this || existing->session() == nullptr ||
        !existing->session()->isOpen()) {
        return nullptr;
    }
    auto* flow = new SendFlow(this, nullptr, nullptr, nullptr, capacity, priority);
    if (!attachFlowMetadata(metadata, flow)) {
        flow->close();
        flow->release();
        return nullptr;
    }
    flow->attachSession(existing->session());
    if (associated != nullptr) flow->setReturnAssociation(associated);
    flow->enableCloseReport();
    return flow;
}

bool Instance::attachFlowMetadata(const FlowMetadata* metadata, SendFlow* flow) {
    if (metadata == nullptr) return true;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!m_codec->encode(metadata, &bytes, &length)) return false;
    const bool ok = length <= kMaxMetadata && (length == 0 || flow->addMetadataOption(0, bytes, length));
    RtmfpFree(bytes);
    return ok;
}

void Instance::addPendingFlow(SendFlow* flow) { m_pendingFlows.add(flow); }

void Instance::removePendingFlow(SendFlow* flow) { m_pendingFlows.removeIdentical(flow); }

namespace {
struct Offer {
    Session* session;
    Session* alternative;
    const RtmfpBuffer* epd;
    const RtmfpSocketAddress* address;
};
}  // namespace

void Instance::notifyPendingFlowsSessionGone(Session* session) {
    m_pendingFlows.forEachSafe(
        [](void* item, void* context) {
            static_cast<SendFlow*>(item)->onCandidateFailed(static_cast<Session*>(context));
            return true;
        },
        session, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
}

void Instance::offerSessionToPendingFlows(Session* session, Session* alternative, const RtmfpBuffer* epd,
                                          const RtmfpSocketAddress* address) {
    Offer offer{session, alternative, epd, address};
    m_pendingFlows.forEachSafe(
        [](void* item, void* context) {
            auto* o = static_cast<Offer*>(context);
            static_cast<SendFlow*>(item)->onSessionChoice(o->session, o->alternative, o->epd, o->address);
            return true;
        },
        &offer, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
}

// Handshake, responder side.

bool Instance::makeCookie(const RtmfpSocketAddress* address, int32_t age, uint8_t* cookie) {
    if (address == nullptr || cookie == nullptr) return false;
    const uint64_t period = m_seconds / kCookiePeriod - static_cast<uint64_t>(age);
    uint8_t input[8 + 16 + 4 + 64];
    uint32_t n = 0;
    for (int i = 0; i < 8; ++i) input[n++] = static_cast<uint8_t>(period >> (8 * i));
    std::memcpy(input + n, address->addressBytes(), address->addressLength());
    n += address->addressLength();
    const uint32_t port = address->port();
    for (int i = 0; i < 4; ++i) input[n++] = static_cast<uint8_t>(port >> (8 * i));
    std::memcpy(input + n, m_cookieSecret, sizeof(m_cookieSecret));
    n += sizeof(m_cookieSecret);
    if (!m_crypto->sha256(input, n, cookie)) return false;
    std::memcpy(cookie + 32, m_cookieTag, sizeof(m_cookieTag));
    return true;
}

bool Instance::sendRHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                          const RtmfpSocketAddress* address, int32_t interfaceId, bool forwarded) {
    if (m_closing) return false;
    if (!m_crypto->epdMatchesOwn(epd, epdLength)) {
        if (!forwarded) {
            sockaddr_storage storage;
            uint32_t length = sizeof(storage);
            if (address->getSockaddr(&storage, &length)) {
                m_listener->onForeignIHello(epd, epdLength, tag, tagLength, reinterpret_cast<sockaddr*>(&storage),
                                            interfaceId);
            }
        }
        return true;
    }
    uint8_t cookie[kCookieBytes];
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    if (!makeCookie(address, 0, cookie) || !m_crypto->copyOwnCertificate(&certificate, &certificateLength)) {
        return false;
    }
    RtmfpBuffer payload(nullptr, 0, RtmfpBuffer::kGrowable);
    const bool ok =
        appendVlu(tagLength, &payload) && payload.append(tag, tagLength) && appendVlu(sizeof(cookie), &payload) &&
        payload.append(cookie, sizeof(cookie)) && payload.append(certificate, certificateLength) &&
        m_handshake.queueChunk(kChunkRHello, payload.data(), payload.length(), nullptr, 0, interfaceId, address, true);
    RtmfpFree(certificate);
    return ok;
}

bool Instance::onIIKeying(const uint8_t* chunk, uint32_t length, uint32_t initiatorSessionId, const uint8_t* cookie,
                          uint32_t cookieLength, const uint8_t* certificateBytes, uint32_t certificateLength,
                          const uint8_t* component, uint32_t componentLength, const uint8_t* signature,
                          uint32_t signatureLength, const RtmfpSocketAddress* address, int32_t interfaceId) {
    if (m_closing) return false;
    uint8_t current[kCookieBytes], previous[kCookieBytes];
    if (!makeCookie(address, 0, current) || !makeCookie(address, 1, previous)) return false;
    const bool fresh = cookieLength == kCookieBytes && (std::memcmp(cookie, current, kCookieBytes) == 0 ||
                                                        std::memcmp(cookie, previous, kCookieBytes) == 0);
    if (!fresh) {
        // Our own cookie from an older period: tell the initiator the current one.
        if (cookieLength == kCookieBytes && std::memcmp(cookie + 32, m_cookieTag, 32) == 0) {
            RtmfpBuffer payload(nullptr, 0, RtmfpBuffer::kGrowable);
            if (appendVlu(cookieLength, &payload) && payload.append(cookie, cookieLength) &&
                payload.append(current, sizeof(current))) {
                m_handshake.queueChunk(kChunkCookieChange, payload.data(), payload.length(), nullptr,
                                       initiatorSessionId, interfaceId, address, true);
            }
        }
        return false;
    }
    Certificate* certificate = m_crypto->decodeCertificate(certificateBytes, certificateLength);
    if (certificate == nullptr) return false;
    bool result = false;
    Session* existing = sessionByAddress(address);
    if (m_crypto->compareCertificates(certificate) == 0) {
        result = false;
    } else if (existing != nullptr &&
               existing->onRepeatedIIKeying(certificate, initiatorSessionId, component, componentLength)) {
        result = true;
    } else if (existing != nullptr && !m_crypto->sameCertificate(existing->farCertificate(), certificate)) {
        result = false;
    } else {
        auto* request = new IIKeyingRequest(m_crypto, initiatorSessionId, certificate, component, componentLength,
                                            chunk, length, signature, signatureLength, address, interfaceId);
        post(kCompleteResponderKeying, request, true);
        request->release();
        result = true;
    }
    m_crypto->releaseCertificate(certificate);
    return result;
}

void Instance::completeResponderKeying(IIKeyingRequest* request) {
    const uint32_t signedLength = request->m_chunk.length() - request->m_signature.length();
    bool ok = m_crypto->acceptKeying(request->m_certificate) &&
              m_crypto->checkSignature(request->m_chunk.data(), signedLength, request->m_signature.data(),
                                       request->m_signature.length(), request->m_certificate);
    uint8_t* component = nullptr;
    uint32_t componentLength = 0;
    ok = ok && m_crypto->makeResponderComponent(request->m_certificate, request->m_component.data(),
                                                request->m_component.length(), &request->m_crypto, &component,
                                                &componentLength);
    if (ok) {
        request->m_responderComponent = new RtmfpBuffer(component, componentLength);
        RtmfpFree(component);
    }
    post(ok ? kAcceptIIKeying : kRelease, request, false);
}

void Instance::acceptIIKeying(IIKeyingRequest* request) {
    if (m_closing) {
        post(kRelease, request, false);
        return;
    }
    Session* existing = sessionByAddress(&request->m_address);
    if (existing != nullptr) {
        if (existing->onRepeatedIIKeying(request->m_certificate, request->m_initiatorSessionId,
                                         request->m_component.data(), request->m_component.length()) ||
            !m_crypto->sameCertificate(existing->farCertificate(), request->m_certificate)) {
            post(kRelease, request, false);
            return;
        }
        existing->close(2);
    }
    // Both ends opening toward each other: the greater certificate answers, the other stays initiator.
    Session* initiator = findOpeningByAddress(&request->m_address);
    Session* toClose = nullptr;
    if (initiator != nullptr) {
        if (m_crypto->compareCertificates(request->m_certificate) <= 0) {
            post(kRelease, request, false);
            return;
        }
        if (initiator->state() == Session::S_KEYING_SENT &&
            m_crypto->sameCertificate(initiator->farCertificate(), request->m_certificate)) {
            toClose = initiator;
            toClose->retain();
        }
    }
    Session* session = newSession();
    if (session == nullptr || session->localSessionId() == 0 || !session->acceptAsResponder(request)) {
        if (session != nullptr) session->close(2);
        post(kRelease, request, false);
    }
    if (toClose != nullptr) {
        toClose->close(2);
        toClose->release();
    }
}

void Instance::sendKeepalivesNow() {
    for (int32_t i = m_sessions.next(0); i > 0; i = m_sessions.next(i)) {
        auto* session = static_cast<Session*>(m_sessions.itemAt(i));
        if (session->isOpen()) session->sendKeepalive();
    }
}

bool Instance::onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
                        const uint8_t* certificate, uint32_t certificateLength, const RtmfpSocketAddress* address,
                        int32_t interfaceId) {
    Session* session = sessionByTag(tag, tagLength);
    if (session == nullptr) {
        sockaddr_storage storage;
        uint32_t length = sizeof(storage);
        if (address->getSockaddr(&storage, &length)) {
            m_listener->onUnmatchedHelloAnswer(tag, tagLength, reinterpret_cast<sockaddr*>(&storage));
        }
        return false;
    }
    return session->onRHello(cookie, cookieLength, certificate, certificateLength, address, interfaceId);
}

bool Instance::onRedirect(const uint8_t* tag, uint32_t tagLength, const RtmfpSocketAddress* address,
                          RtmfpList* redirects) {
    Session* session = sessionByTag(tag, tagLength);
    if (session == nullptr) {
        sockaddr_storage storage;
        uint32_t length = sizeof(storage);
        if (address->getSockaddr(&storage, &length)) {
            m_listener->onUnmatchedHelloAnswer(tag, tagLength, reinterpret_cast<sockaddr*>(&storage));
        }
        return false;
    }
    // An empty list names the answering address itself as the one to try.
    return session->addCandidates(address, redirects);
}

// Shutdown.

void Instance::shutdown() {
    if (!m_closing) {
        m_closing = true;
        if (m_groupManager != nullptr) m_groupManager->closeAllGroups();
        RtmfpList copy(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
        copy.appendAll(&m_sessions);
        for (int32_t i = copy.next(0); i > 0; i = copy.next(i)) static_cast<Session*>(copy.itemAt(i))->close(2);
    }
    checkShutdownComplete();
}

void Instance::checkShutdownComplete() {
    if (!m_closing || m_closedReported || m_sessions.count() != 0 || !m_handshake.isEmpty()) return;
    m_closedReported = true;
    post(kInstanceClosed, nullptr, false);
}

RtmfpGroup* Instance::joinGroup(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* key, uint32_t keyLength,
                                RtmfpGroupCallbacks* callbacks, void* context) {
    // A group without a listener would have nobody to tell what it hears.
    if (m_closing || groupId == nullptr || groupIdLength == 0 || callbacks == nullptr) return nullptr;
    if (m_groupManager == nullptr) m_groupManager = new GroupManager(this);
    const std::vector<uint8_t> id(groupId, groupId + groupIdLength);
    if (key == nullptr) return m_groupManager->join(id, nullptr, callbacks, context);
    const std::vector<uint8_t> keyBytes(key, key + keyLength);
    return m_groupManager->join(id, &keyBytes, callbacks, context);
}
