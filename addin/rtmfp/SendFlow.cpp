#include "rtmfp/SendFlow.h"

#include <initializer_list>

#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFragment.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kFirstProbe = 1000;
constexpr uint32_t kMaxProbe = 60000;
constexpr uint64_t kOptionReturnFlow = 0x0a;
constexpr int32_t kTimeCriticalPriority = 4;
}  // namespace

SendFlow::SendFlow(Instance* instance, void* userContext, const RtmfpBuffer* farEpd, const RtmfpBuffer* options,
                   uint32_t capacity, int32_t priority)
    : Flow(instance),
      m_candidates(objectLess, pointerEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true),
      m_capacity(capacity), m_priority(priority < 0 ? 0 : (priority > 7 ? 7 : priority)),
      m_queue(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, SendFragment::fragmentPayloadSize) {
    m_userContext = userContext;
    if (farEpd != nullptr) {
        m_farEpd = new RtmfpBuffer(farEpd->data(), farEpd->length());
    } else {
        m_addresses =
            new SortedSet(addressLessByHash, addressEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true);
    }
    if (options != nullptr && options->length() != 0) {
        m_options = new RtmfpBuffer(options->data(), options->length(), RtmfpBuffer::kGrowable);
    }
}

SendFlow::~SendFlow() {
    if (m_probeTimer != nullptr) m_probeTimer->cancel(), m_probeTimer->release();
    if (m_lingerTimer != nullptr) m_lingerTimer->cancel(), m_lingerTimer->release();
    m_queue.clear();
    RtmfpObject::releaseIfAny(m_farEpd);
    RtmfpObject::releaseIfAny(m_options);
    RtmfpObject::releaseIfAny(m_addresses);
}

double SendFlow::nominalRatio() const { return m_queue.count() == 0 || m_delivered != 0 ? 1.0 : 0.0; }

// Binding to a session.

void SendFlow::openTo(const sockaddr* const* addresses, uint32_t count, uint32_t firstDelay, uint32_t step) {
    if (m_attached) return;
    RtmfpList* list = RtmfpSocketAddress::listFromSockaddrs(addresses, count);
    Session* open = m_instance->findOpenSession(m_farEpd, list);
    if (open != nullptr) {
        attachSession(open);
    } else {
        addCandidates(list, firstDelay, step);
    }
    RtmfpObject::releaseIfAny(list);
}

void SendFlow::addCandidates(const RtmfpList* addresses, uint32_t firstDelay, uint32_t step) {
    if (m_attached || !isOpen()) return;
    uint32_t n = 0;
    if (m_farEpd != nullptr) {
        Session* session = m_instance->findOpeningByEpd(m_farEpd);
        if (session == nullptr) {
            session = m_instance->newSession();
            if (session == nullptr) return;
            if (!session->openAsInitiator(m_farEpd)) {
                session->close(2);
                return;
            }
        }
        if (!m_candidates.contains(session)) {
            m_candidates.add(session);
            session->retainUser();
        }
        for (int32_t i = addresses != nullptr ? addresses->next(0) : 0; i > 0; i = addresses->next(i), ++n) {
            session->addCandidate(static_cast<RtmfpSocketAddress*>(addresses->itemAt(i)), firstDelay + n * step);
        }
        return;
    }
    for (int32_t i = addresses != nullptr ? addresses->next(0) : 0; i > 0; i = addresses->next(i), ++n) {
        auto* address = static_cast<RtmfpSocketAddress*>(addresses->itemAt(i));
        if (m_addresses == nullptr || m_addresses->contains(address)) continue;
        m_addresses->add(address);
        Session* session = m_instance->findOpeningByAddress(address);
        if (session == nullptr) {
            session = m_instance->newSession();
            if (session == nullptr) continue;
            if (!session->openAsInitiator(nullptr)) {
                session->close(2);
                continue;
            }
        }
        session->addCandidate(address, firstDelay + n * step);
        if (!m_candidates.contains(session)) {
            m_candidates.add(session);
            session->retainUser();
        }
    }
}

void SendFlow::releaseCandidates() {
    while (m_candidates.count() > 0) {
        auto* session = static_cast<Session*>(m_candidates.first());
        session->retain();
        m_candidates.removeFirst();
        session->releaseUser();
        session->release();
    }
}

void SendFlow::onSessionChoice(Session* session, Session* alternative, const RtmfpBuffer* epd,
                               const RtmfpSocketAddress* address) {
    if (m_attached || !isOpen() || session == nullptr) return;
    const bool concerns = m_candidates.contains(session) ||
                          (m_farEpd != nullptr && epd != nullptr && m_farEpd->equals(epd)) ||
                          (m_farEpd != nullptr && session->checkFarCertificate(m_farEpd)) ||
                          (m_addresses != nullptr && address != nullptr && m_addresses->contains(address));
    if (!concerns) return;
    if (alternative != nullptr &&
        (m_candidates.contains(alternative) || (m_farEpd != nullptr && alternative->checkFarCertificate(m_farEpd))) &&
        !session->isOpen() &&
        (alternative->state() == Session::S_KEYING_SENT || alternative->state() == Session::S_OPEN)) {
        session = alternative;
    }
    retain();
    if (session->isOpen()) {
        attachSession(session);
    } else if (session->state() >= Session::S_IHELLO_SENT && session->state() <= Session::S_KEYING_SENT) {
        session->retain();
        const bool had = m_candidates.contains(session);
        if (had) session->retainUser();  // kept across releasing the others
        releaseCandidates();
        m_candidates.add(session);
        if (!had) session->retainUser();
        session->release();
    }
    release();
}

void SendFlow::attachSession(Session* session) {
    if (m_attached || session == nullptr) return;
    retain();
    session->retainUser();
    setSession(session);
    m_attached = true;
    if (session->registerSendFlow(this) < 0) {
        m_flags &= ~kOpen;
        if ((m_flags & kReportClose) != 0) m_listener->OnSendFlowException(this, m_userContext, 0);
    } else if (m_queue.count() > 0) {
        maybeQueue();
    }
    releaseCandidates();
    RtmfpObject::releaseIfAny(m_addresses);
    m_addresses = nullptr;
    if ((m_flags & (kWantWritable | kWritablePending)) == kWantWritable) requestWritableNotification();
    m_instance->removePendingFlow(this);
    release();
}

void SendFlow::onCandidateFailed(Session* session) {
    if (m_attached || !m_candidates.contains(session)) return;
    retain();
    m_candidates.removeIdentical(session);
    if (m_candidates.count() == 0 && isOpen()) {
        m_flags &= ~kOpen;
        m_instance->removePendingFlow(this);
        if ((m_flags & kReportClose) != 0) m_listener->OnSendFlowException(this, m_userContext, 0);
    }
    release();
}

// Writing.

bool SendFlow::write(const void* bytes, uint32_t length, const SendDeadline::Limits* limits) {
    // Before the session attaches the fragments wait in the queue; attaching sends them in order.
    if (!isOpen() || (bytes == nullptr && length != 0)) return false;
    if (m_attached && (m_session == nullptr || !m_session->isOpen())) return false;
    const uint32_t limit = m_options != nullptr ? kFragmentPayload - 1 - m_options->length() : kFragmentPayload;
    auto* deadline = new SendDeadline(limits);
    const uint32_t now = m_instance->now();
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    uint32_t left = length;
    bool first = true;
    do {
        const uint32_t n = left < limit ? left : limit;
        uint8_t flags = 0x00;
        if (length > limit) flags = first ? 0x10 : (n == left ? 0x20 : 0x30);
        auto* fragment = new SendFragment(this, cursor, n, m_next++, flags, deadline, now);
        m_queue.appendItem(fragment);
        fragment->release();
        cursor += n;
        left -= n;
        first = false;
    } while (left > 0);
    deadline->release();
    maybeQueue();
    return true;
}

void SendFlow::maybeQueue() {
    if (m_session == nullptr || !m_session->isOpen()) return;
    if (m_inFlight < m_farWindow || m_farWindow == 0 || (m_flags & kExceptionReceived) != 0) {
        m_session->queueSendFlow(this, m_priority);
    }
}

bool SendFlow::addMetadataOption(uint64_t type, const void* bytes, uint32_t length) {
    if (m_next != 1) return false;
    if (m_options == nullptr) m_options = new RtmfpBuffer(nullptr, 0, RtmfpBuffer::kGrowable);
    return appendOption(type, bytes, length, m_options);
}

bool SendFlow::setReturnAssociation(const RecvFlow* flow) {
    if (m_next != 1 || flow == nullptr || flow->session() == nullptr || !flow->session()->isOpen()) return false;
    if (m_session != nullptr && m_session != flow->session()) return false;
    uint8_t value[kVluMaxBytes];
    return addMetadataOption(kOptionReturnFlow, value, encodeVlu(flow->flowId(), value));
}

bool SendFlow::isWritable() const {
    return m_attached && m_session != nullptr && m_session->isOpen() && isOpen() && m_queue.total() < m_capacity;
}

void SendFlow::requestWritableNotification() {
    m_flags |= kWantWritable;
    if ((m_flags & kWritablePending) == 0 && isWritable()) {
        m_flags |= kWritablePending;
        m_instance->post(Instance::kSendFlowWritable, this, true);
    }
}

void SendFlow::notifyWritable() {
    retain();
    while ((m_flags & kWantWritable) != 0 && isWritable()) {
        if (!m_listener->onSendFlowWritable(this, m_userContext)) m_flags &= ~kWantWritable;
    }
    m_flags &= ~kWritablePending;
    m_instance->post(Instance::kRelease, this, false);
    release();
}

void SendFlow::enableCloseReport() {
    if (isOpen()) m_flags |= kReportClose;
}

void SendFlow::close() {
    if (!isOpen()) return;
    m_flags &= ~kOpen;
    retain();
    if (!m_attached) {
        releaseCandidates();
        m_instance->removePendingFlow(this);
    } else if (m_session != nullptr && m_session->isOpen() && m_next > 1) {
        auto* last = static_cast<SendFragment*>(m_queue.last());
        if (last != nullptr && last->m_packet == 0 && last->m_sequence == m_next - 1) {
            last->m_flags |= kUserDataFinal;
        } else {
            auto* deadline = new SendDeadline(nullptr);
            auto* fragment = new SendFragment(this, nullptr, 0, m_next++, kUserDataAbandon | kUserDataFinal, deadline,
                                              m_instance->now());
            deadline->release();
            m_queue.appendItem(fragment);
            fragment->release();
        }
        maybeQueue();
    } else if (m_session != nullptr) {
        m_session->unregisterSendFlow(this, m_flowId);
        m_session->releaseUser();
        m_attached = false;
    }
    release();
}

void SendFlow::closeAndReport() {
    if (!isOpen()) return;
    retain();
    close();
    if ((m_flags & kReportClose) != 0) m_listener->OnSendFlowException(this, m_userContext, 0);
    release();
}

void SendFlow::onSessionGone() {
    if (m_session != nullptr && m_attached && !isOpen()) {
        m_attached = false;
        m_session->releaseUser();
    }
    // Nothing is left to probe or linger for; the timers hold the flow and would keep it.
    for (Timer** timer : {&m_probeTimer, &m_lingerTimer}) {
        if (*timer != nullptr) {
            (*timer)->cancel();
            (*timer)->release();
            *timer = nullptr;
        }
    }
}

void SendFlow::onException(uint64_t code) {
    if ((m_flags & kExceptionReceived) != 0) return;
    m_flags |= kExceptionReceived;
    retain();
    if (isOpen()) {
        close();
        m_listener->OnSendFlowException(this, m_userContext, code);
    }
    for (int32_t i = m_queue.next(0); i > 0; i = m_queue.next(i)) {
        static_cast<SendFragment*>(m_queue.itemAt(i))->abandonMessage();
    }
    release();
}

// The session's side.

int32_t SendFlow::fill(uint32_t now) {
    const bool exception = (m_flags & kExceptionReceived) != 0;
    if (m_inFlight >= m_farWindow && !exception) {
        if (m_farWindow == 0 && m_probeTimer == nullptr && (m_flags & (kLingering | kExceptionReceived)) == 0 &&
            m_session != nullptr && m_session->isOpen()) {
            m_probeInterval = 0;
            startProbe(0);
        }
        return 0;
    }
    bool wrote = false;
    bool passedInFlight = false;
    int32_t kept = 0;
    uint64_t lastWritten = 0;
    for (int32_t i = m_queue.next(0); i > 0;) {
        auto* fragment = static_cast<SendFragment*>(m_queue.itemAt(i));
        const int32_t following = m_queue.next(i);
        if (fragment->isInFlight()) {
            passedInFlight = true;
            i = following;
            continue;
        }
        if (fragment->isAbandoned(now)) {
            if ((fragment->m_flags & kUserDataAbandon) == 0) {
                fragment->m_flags |= kUserDataAbandon;
                noteTraffic(0, 0, 1, now);
            }
            if (!wrote && !passedInFlight) {
                if (fragment->m_sequence > m_forward) m_forward = fragment->m_sequence;
                if (kept > 0) m_queue.remove(kept);
                kept = i;
            }
            i = following;
            continue;
        }
        const bool next = wrote && lastWritten + 1 == fragment->m_sequence;
        if (!writeFragment(fragment, now, next, wrote)) return wrote ? 2 : 1;
        wrote = true;
        lastWritten = fragment->m_sequence;
        i = following;
    }
    if (!wrote && kept > 0) {
        return writeFragment(static_cast<SendFragment*>(m_queue.itemAt(kept)), now, false, false) ? 2 : 1;
    }
    return wrote ? 2 : 0;
}

bool SendFlow::writeFragment(SendFragment* fragment, uint32_t now, bool next, bool continuation) {
    Instance* instance = m_instance;
    const bool abandoned = (fragment->m_flags & kUserDataAbandon) != 0;
    const bool withOptions = m_options != nullptr && !continuation;
    const uint8_t flags = static_cast<uint8_t>(fragment->m_flags | (withOptions ? kUserDataOptions : 0));
    bool ok = instance->beginChunk(next ? kChunkNextUserData : kChunkUserData) && instance->appendChunkBytes(&flags, 1);
    if (ok && !next) {
        ok = instance->appendChunkVlu(m_flowId) && instance->appendChunkVlu(fragment->m_sequence) &&
             instance->appendChunkVlu(fragment->m_sequence - m_forward);
    }
    if (ok && withOptions) {
        const uint8_t marker = 0;
        ok = instance->appendChunkBytes(m_options->data(), m_options->length()) &&
             instance->appendChunkBytes(&marker, 1);
    }
    if (ok && !abandoned) ok = instance->appendChunkBytes(fragment->m_payload.data(), fragment->m_payload.length());
    if (!ok) {
        instance->abortChunk();
        return false;
    }
    const uint32_t dataSize = abandoned ? 0 : fragment->m_payload.length();
    fragment->m_writtenSize = instance->chunkPayloadLength();
    fragment->m_dataSize = dataSize;
    m_session->addOutstanding(fragment);
    fragment->noteTransmission(now, m_session->transmissionSequence());
    m_inFlight += dataSize;
    if (m_priority >= kTimeCriticalPriority) {
        instance->packet().setFlags(instance->packet().flags() | kPacketTimeCritical);
        m_session->noteTimeCriticalSent(now);
    }
    return true;
}

void SendFlow::removeFragment(int32_t index, uint64_t* bytes, uint64_t* highest) {
    auto* fragment = static_cast<SendFragment*>(m_queue.itemAt(index));
    if (fragment->isInFlight()) {
        m_inFlight -= fragment->m_dataSize;
        if (m_session != nullptr) m_session->removeOutstanding(fragment);
    }
    *bytes += fragment->m_payload.length();
    if (fragment->m_packet > *highest) *highest = fragment->m_packet;
    m_queue.remove(index);
}

bool SendFlow::onAck(uint8_t type, uint64_t bufferBytes, uint64_t cumulative, const uint8_t* rest, const uint8_t* end,
                     uint64_t* highest) {
    if (cumulative >= m_next) return false;
    RangeSet acknowledged;
    if (type == kChunkAckBitmap) {
        // Only numbers that were sent count, so a long bitmap costs no more than the queue.
        for (uint64_t j = 0; rest + j < end && cumulative + 2 + 8 * j < m_next; ++j) {
            for (uint32_t k = 0; k < 8; ++k) {
                if ((rest[j] >> k & 1) != 0 && cumulative + 2 + 8 * j + k < m_next) {
                    acknowledged.add(cumulative + 2 + 8 * j + k);
                }
            }
        }
    } else {
        uint64_t previous = cumulative;
        const uint8_t* cursor = rest;
        while (cursor < end) {
            uint64_t holes = 0, received = 0;
            const uint32_t a = decodeVlu(cursor, &holes, end);
            const uint32_t b = a == 0 ? 0 : decodeVlu(cursor + a, &received, end);
            if (b == 0) break;
            cursor += a + b;
            const uint64_t first = previous + holes + 2;
            const uint64_t last = first + received;
            if (first < previous || last < first || last >= m_next) break;
            acknowledged.addRange(first, last);
            previous = last;
        }
    }
    retain();
    RtmfpObject::releaseIfAny(m_options);
    m_options = nullptr;
    m_farWindow = bufferBytes;
    if (m_farWindow != 0 && m_probeTimer != nullptr) {
        m_probeTimer->cancel();
        m_probeTimer->release();
        m_probeTimer = nullptr;
    }
    if (cumulative > m_forward) m_forward = cumulative;
    uint64_t bytes = 0;
    uint32_t removed = 0;
    uint64_t top = 0;
    for (int32_t i = m_queue.next(0); i > 0;) {
        auto* fragment = static_cast<SendFragment*>(m_queue.itemAt(i));
        const int32_t following = m_queue.next(i);
        if (fragment->m_sequence <= cumulative || acknowledged.contains(fragment->m_sequence)) {
            removeFragment(i, &bytes, &top);
            ++removed;
        } else if (fragment->m_sequence > acknowledged.highest() && fragment->m_sequence > cumulative) {
            break;
        }
        i = following;
    }
    if (highest != nullptr) *highest = top;
    const uint32_t now = m_instance->now();
    noteTraffic(bytes, removed, 0, now);
    if ((m_flags & (kWantWritable | kWritablePending)) == kWantWritable && isWritable()) requestWritableNotification();
    if (!isOpen() && (m_flags & kLingering) == 0 && m_queue.count() == 0 && m_session != nullptr &&
        m_session->isOpen()) {
        m_flags |= kLingering;
        m_lingerTimer = m_instance->scheduleTimer(onLingerTimer, this, kLingerTime, 0);
        m_attached = false;
        m_session->releaseUser();
    }
    maybeQueue();
    release();
    return true;
}

void SendFlow::releaseInFlight(SendFragment* fragment) {
    m_inFlight -= fragment->m_dataSize;
    fragment->m_dataSize = 0;
    maybeQueue();
}

void SendFlow::startProbe(uint32_t delay) {
    if (m_probeTimer != nullptr) return;
    m_probeTimer = m_instance->scheduleTimer(onBufferProbeTimer, this, delay, 0);
}

void SendFlow::onBufferProbeTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<SendFlow*>(argument);
    Session* session = self->m_session;
    if (self->m_farWindow != 0 || session == nullptr || !session->isOpen() ||
        (self->m_flags & (kLingering | kExceptionReceived)) != 0) {
        if (self->m_probeTimer == timer) {
            self->m_probeTimer = nullptr;
            timer->cancel();
            timer->release();
        }
        return;
    }
    uint8_t id[kVluMaxBytes];
    session->sendChunk(kChunkBufferProbe, id, encodeVlu(self->m_flowId, id));
    uint32_t interval =
        self->m_probeInterval < kFirstProbe ? kFirstProbe : static_cast<uint32_t>(self->m_probeInterval * 1.414);
    if (interval > kMaxProbe) interval = kMaxProbe;
    if (session->erto() > interval) interval = session->erto();
    self->m_probeInterval = interval;
    timer->setNextFireIn(interval);
}

void SendFlow::onLingerTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<SendFlow*>(argument);
    if (self->m_session != nullptr) self->m_session->unregisterSendFlow(self, self->m_flowId);
    if (self->m_lingerTimer == timer) {
        self->m_lingerTimer = nullptr;
        timer->cancel();
        timer->release();
    }
}
