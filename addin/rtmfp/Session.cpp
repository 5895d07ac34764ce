#include "rtmfp/Session.h"

#include <initializer_list>

#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/SendFragment.h"

namespace {
constexpr uint32_t kRecheck = 5000;
constexpr uint32_t kFarCloseLinger = 19000;
}  // namespace

SessionWork::SessionWork(Session* session) : m_session(session) { session->retain(); }

SessionWork::~SessionWork() { m_session->release(); }

Session::Session(Instance* instance)
    : SessionBase(instance), m_retransmitLimit(instance->m_retransmitLimit), m_idleTime(instance->m_idleTime),
      m_nearCloseLinger(instance->m_nearCloseLinger), m_keepalivePeriod(instance->m_keepalivePeriod),
      m_lastSend(instance->now() - 1), m_keptDatagrams(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny),
      m_lastTcr(instance->now() - 1600), m_sendFlows(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny),
      m_acksOwed(objectLess, pointerEquals, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true),
      m_outstanding(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, SendFragment::chunkSizeEstimate) {
    for (auto& queue : m_flowQueues) queue = new RtmfpList(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
}

Session::~Session() {
    for (Timer* timer : {m_openTimer, m_ackTimer, m_retransmitTimer, m_tcReceivedTimer, m_tcSentTimer, m_idleTimer,
                         m_keepaliveTimer, m_closeTimer, m_lingerTimer}) {
        if (timer != nullptr) timer->cancel(), timer->release();
    }
    for (auto* queue : m_flowQueues) queue->release();
    RtmfpObject::releaseIfAny(m_candidates);
    for (RtmfpBuffer* buffer : {m_epd, m_identity, m_tag, m_nearComponent, m_farComponent, m_keyingPayload}) {
        RtmfpObject::releaseIfAny(buffer);
    }
    m_instance->crypto()->releaseCertificate(m_farCertificate);
    m_instance->crypto()->releaseSessionCrypto(m_crypto);
}

void Session::dropTimer(Timer*& timer) {
    if (timer == nullptr) return;
    timer->cancel();
    timer->release();
    timer = nullptr;
}

SessionCrypto* Session::encryptionContext() { return hasFlag(kKeyed) ? m_crypto : nullptr; }

void Session::retainUser() {
    ++m_users;
    dropTimer(m_idleTimer);
}

void Session::releaseUser() {
    if (--m_users > 0) return;
    if (m_state == S_OPEN && m_idleTimer == nullptr) {
        m_idleTimer = m_instance->scheduleTimer(onIdleTimer, this, m_idleTime, kRecheck);
    } else if (m_state == S_IHELLO_SENT) {
        close(2);
    }
}

void Session::setKeepalivePeriod(uint32_t ms) {
    m_keepalivePeriod = ms;
    if (m_keepaliveTimer != nullptr) m_keepaliveTimer->setNextFireIn(0);
}

void Session::startOpenTimers() {
    if (m_idleTimer == nullptr && m_users <= 0) {
        m_idleTimer = m_instance->scheduleTimer(onIdleTimer, this, m_idleTime, kRecheck);
    }
    dropTimer(m_keepaliveTimer);
    m_keepaliveTimer = m_instance->scheduleTimer(onKeepaliveTimer, this, m_keepalivePeriod, kRecheck);
}

void Session::close(int32_t reason) {
    if (hasFlag(kClosing) && reason != 2) return;
    m_flags |= kClosing;
    retain();
    releaseResources(false);
    const int32_t before = m_state;
    switch (reason) {
    case 3: m_state = S_CLOSED; break;
    case 1: m_state = S_FARCLOSE_LINGER; break;
    case 0: m_state = S_NEARCLOSE; break;
    default:
        if (before >= S_NEW && before <= S_KEYING_SENT) {
            m_state = S_OPEN_FAILED;
        } else {
            if (before == S_OPEN || before == S_NEARCLOSE) sendChunk(kChunkSessionCloseAck, nullptr, 0);
            m_state = S_CLOSED;
        }
        break;
    }
    dropTimer(m_openTimer);
    dropTimer(m_ackTimer);
    dropTimer(m_retransmitTimer);
    dropTimer(m_closeTimer);
    dropTimer(m_lingerTimer);
    for (int32_t i = m_outstanding.next(0); i > 0; i = m_outstanding.next(i)) {
        static_cast<SendFragment*>(m_outstanding.itemAt(i))->m_outstandingIndex = -1;
    }
    m_outstanding.clear();
    m_acksOwed.clear();
    m_instance->notifyPendingFlowsSessionGone(this);
    RtmfpList flows(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    m_recvFlows.forEach(
        [](uint64_t, RtmfpObject* value, void* context) {
            static_cast<RtmfpList*>(context)->appendItem(value);
            return true;
        },
        &flows);
    m_recvFlows.clear();
    for (int32_t i = flows.next(0); i > 0; i = flows.next(i))
        static_cast<RecvFlow*>(flows.itemAt(i))->onSessionClosing();
    flows.clear();
    flows.appendAll(&m_sendFlows);
    m_sendFlows.clear();
    for (int32_t i = flows.next(0); i > 0; i = flows.next(i)) {
        auto* flow = static_cast<SendFlow*>(flows.itemAt(i));
        flow->closeAndReport();
        flow->onSessionGone();
    }
    for (auto* queue : m_flowQueues) queue->clear();
    if (m_state == S_FARCLOSE_LINGER) {
        m_lingerTimer = m_instance->scheduleTimer(onLingerTimer, this, kFarCloseLinger, 0);
    } else if (m_state == S_NEARCLOSE) {
        m_closeTimer = m_instance->scheduleTimer(onCloseRequestTimer, this, 0, kRecheck);
        m_lingerTimer = m_instance->scheduleTimer(onLingerTimer, this, m_nearCloseLinger, 0);
    } else {
        releaseResources(true);
    }
    release();
}

void Session::onLingerTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<Session*>(argument);
    timer->cancel();
    self->m_state = S_CLOSED;
    self->releaseResources(true);
}

void Session::onCloseRequestTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (self->m_state != S_NEARCLOSE) {
        timer->cancel();
        return;
    }
    self->sendChunk(kChunkSessionCloseRequest, nullptr, 0);
}

void Session::releaseResources(bool remove) {
    if (hasFlag(kRemoved)) return;
    dropTimer(m_keepaliveTimer);
    dropTimer(m_idleTimer);
    if (m_tag != nullptr) {
        m_instance->unregisterTag(this, m_tag);
        m_tag->release();
        m_tag = nullptr;
    }
    if (hasFlag(kAddressRegistered)) m_instance->unregisterAddress(this, &m_farAddress);
    m_flags &= ~kAddressRegistered;
    if (m_epd != nullptr) m_instance->unregisterOpening(this, m_epd);
    if (m_identity != nullptr) {
        m_instance->unregisterEpd(this, m_identity);
        m_instance->unregisterOpening(this, m_identity);
    }
    if (remove) {
        dropTimer(m_closeTimer);
        dropTimer(m_lingerTimer);
        if (m_tcSentTimer != nullptr) --m_instance->m_tcSending;
        if (m_tcReceivedTimer != nullptr) --m_instance->m_tcReceiving;
        dropTimer(m_tcSentTimer);
        dropTimer(m_tcReceivedTimer);
        dropTimer(m_openTimer);
        dropTimer(m_retransmitTimer);
        dropTimer(m_ackTimer);
        const uint32_t id = m_localId;
        m_localId = 0;
        m_flags |= kRemoved;
        m_instance->removeSession(id);
    }
}

void Session::setFarAddress(const RtmfpSocketAddress* address) {
    if (address == nullptr || m_farAddress.equals(address)) return;
    if (hasFlag(kAddressRegistered)) m_instance->unregisterAddress(this, &m_farAddress);
    m_farAddress.assign(address);
    m_flags |= kAddressRegistered;
    if (m_state == S_OPEN) m_instance->registerAddress(this, &m_farAddress);
    m_flags &= ~kHaveRttSample;
}

void Session::setInterface(int32_t interfaceId) {
    if (interfaceId == m_interface) return;
    m_interface = interfaceId;
    m_flags &= ~kHaveRttSample;
    for (int32_t p = 7; p >= 0; --p) {
        if (m_flowQueues[p]->count() > 0) m_instance->requestSend(this, p, interfaceId);
    }
}

int64_t Session::registerSendFlow(SendFlow* flow) {
    const int32_t index = m_sendFlows.appendItem(flow);
    if (index < 0) return -1;
    flow->setFlowId(static_cast<uint64_t>(index));
    return index;
}

void Session::unregisterSendFlow(SendFlow* flow, uint64_t id) {
    if (id > 0x7fffffff) return;
    const auto index = static_cast<int32_t>(id);
    if (m_sendFlows.isItemIndex(index) && m_sendFlows.itemAt(index) == flow) m_sendFlows.remove(index);
}

RecvFlow* Session::removeRecvFlow(uint64_t id, RecvFlow* flow) {
    auto* found = static_cast<RecvFlow*>(m_recvFlows.get(id));
    if (found != flow) return found;
    if (found != nullptr) {
        m_acksOwed.removeIdentical(found);
        m_recvFlows.remove(id);
    }
    return nullptr;
}

void Session::addOutstanding(SendFragment* fragment) {
    if (fragment->m_outstandingIndex > 0) return;
    fragment->m_outstandingIndex = m_outstanding.appendItem(fragment);
}

void Session::removeOutstanding(SendFragment* fragment) {
    if (fragment->m_outstandingIndex > 0 && m_outstanding.itemAt(fragment->m_outstandingIndex) == fragment) {
        const int32_t index = fragment->m_outstandingIndex;
        fragment->m_outstandingIndex = -1;
        m_outstanding.remove(index);
    }
    fragment->m_outstandingIndex = -1;
}

void Session::notifyFlowsAddressChanged() {
    if (m_state == S_OPEN) {
        m_recvFlows.forEach(
            [](uint64_t, RtmfpObject* value, void*) {
                static_cast<RecvFlow*>(value)->onFarAddressChanged();
                return true;
            },
            nullptr);
        for (int32_t i = m_sendFlows.next(0); i > 0; i = m_sendFlows.next(i)) {
            static_cast<SendFlow*>(m_sendFlows.itemAt(i))->onFarAddressChanged();
        }
    }
    m_instance->post(Instance::kRelease, this, false);
}

bool Session::sendChunk(uint8_t type, const void* payload, uint32_t length) {
    return m_instance->handshake()->queueChunk(type, payload, length, this, m_farId, m_interface, &m_farAddress, false);
}

void Session::onOpenTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<Session*>(argument);
    timer->cancel();
    if (self->m_state >= S_NEW && self->m_state <= S_KEYING_SENT) self->close(2);
}

void Session::onIdleTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (self->m_state == S_OPEN && self->m_users <= 0) {
        self->close(0);
    } else {
        timer->cancel();
        if (self->m_idleTimer == timer) self->dropTimer(self->m_idleTimer);
    }
}

void Session::onKeepaliveTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (self->m_state != S_OPEN) {
        timer->cancel();
        return;
    }
    const uint32_t due = (self->m_retransmitTimer != nullptr ? now : self->m_lastSend) + self->m_keepalivePeriod;
    if (Timer::isBefore(now, due)) {
        timer->setFireTime(due);
        return;
    }
    self->sendKeepalive();
}
