#include "rtmfp/RecvFlow.h"

#include <cstring>
#include <initializer_list>

#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kCompleteLinger = 120000;
constexpr uint32_t kBlock = 1024;
// What a sender may have in flight beyond the buffer we advertised before it learns of it.
constexpr uint64_t kOverrunAllowance = 65536;
}  // namespace

RecvFlow::RecvFlow(Session* session, uint64_t flowId, SendFlow* associated, FlowMetadata* metadata, bool codecOwned)
    : Flow(session->instance()), m_metadata(metadata), m_flowId(flowId),
      m_fragments(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, RecvFragment::payloadSize),
      m_associated(associated) {
    setSession(session);
    RtmfpObject::retainIfAny(metadata);
    RtmfpObject::retainIfAny(associated);
    if (codecOwned) m_flags |= kCodecOwned;
}

RecvFlow::~RecvFlow() {
    for (Timer* timer : {m_completeTimer, m_exceptionTimer}) {
        if (timer != nullptr) timer->cancel(), timer->release();
    }
    m_fragments.clear();
    if (m_metadata != nullptr) {
        if ((m_flags & kCodecOwned) != 0)
            m_instance->codec()->releaseItem(m_metadata);
        else
            m_metadata->release();
    }
    RtmfpObject::releaseIfAny(m_associated);
}

SendFlow* RecvFlow::associatedSendFlow() const {
    return m_associated != nullptr && m_associated->isOpen() ? m_associated : nullptr;
}

void RecvFlow::offerToListener() {
    retain();
    m_listener->onRecvFlow(this);
    if ((m_flags & kNotAccepted) != 0) close();
    release();
}

bool RecvFlow::accept(uint32_t capacity, void* userContext, int32_t order) {
    if ((m_flags & kNotAccepted) == 0 || (m_flags & kClosingFlag) != 0) return false;
    m_flags &= ~kNotAccepted;
    m_flags |= kOpenFlag;
    m_capacity = capacity;
    m_userContext = userContext;
    m_order = order;
    return true;
}

bool RecvFlow::setReceiveOrder(int32_t order) {
    if (!isOpen() || order < kSequence || order > kHold) return false;
    if (order != m_order) {
        m_order = order;
        m_instance->post(Instance::kRecvFlowDelivery, this, true);
    }
    return true;
}

void RecvFlow::close() {
    if ((m_flags & kClosingFlag) != 0) return;
    const bool wasWaiting = (m_flags & kNotAccepted) != 0;
    m_flags &= ~(kOpenFlag | kNotAccepted);
    m_flags |= kClosingFlag;
    m_exceptionCode = 0;
    if (!isComplete() && !wasWaiting && m_session != nullptr && m_session->isOpen()) {
        m_exceptionTimer = m_instance->scheduleTimer(onExceptionTimer, this, 0, 0);
    }
}

void RecvFlow::onExceptionTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RecvFlow*>(argument);
    Session* session = self->m_session;
    if (session == nullptr || !session->isOpen() || self->isComplete() || (self->m_flags & kExceptionInAcks) != 0) {
        if (self->m_exceptionTimer == timer) {
            self->m_exceptionTimer = nullptr;
            timer->cancel();
            timer->release();
        }
        return;
    }
    uint8_t payload[2 * kVluMaxBytes];
    const uint32_t n = encodeVlu(self->m_flowId, payload);
    session->sendChunk(kChunkFlowException, payload, n + encodeVlu(self->m_exceptionCode, payload + n));
    timer->setNextFireIn(2 * session->erto());
}

void RecvFlow::onSessionClosing() {
    retain();
    if (isOpen()) {
        close();
        m_listener->OnRecvFlowClose(this, m_userContext, 1);
    }
    if (m_completeTimer != nullptr) m_completeTimer->cancel(), m_completeTimer->release(), m_completeTimer = nullptr;
    if (m_exceptionTimer != nullptr)
        m_exceptionTimer->cancel(), m_exceptionTimer->release(), m_exceptionTimer = nullptr;
    release();
}

bool RecvFlow::onUserData(const uint8_t* payload, uint32_t length, uint8_t flags, uint64_t n, uint64_t forward,
                          uint32_t now) {
    Session* session = m_session;
    if (session == nullptr) return false;
    retain();
    if (!m_receivedSet.isEmpty() || m_lastAdvertised < 2) session->requestAckNow();
    if ((m_flags & kFinalFlag) != 0 && n > m_final) {
        release();
        return false;
    }
    const bool abandonOnly = (flags & (kUserDataAbandon | kUserDataFinal)) == kUserDataAbandon;
    bool fresh = n > m_cumulative && !m_receivedSet.contains(n);
    // The buffer is bounded: what lies beyond it is not taken (the sender sends it again).
    // Empty fragments weigh a little, so that they cannot pile up without bound either.
    const uint64_t held = static_cast<uint64_t>(bufferedBytes()) + static_cast<uint64_t>(m_fragments.count()) * 16;
    if (fresh && !abandonOnly && isOpen() && held + length > m_capacity + kOverrunAllowance) {
        fresh = false;
        session->requestAckNow();
    } else if (!fresh) {
        session->requestAckNow();
    } else if (!abandonOnly) {
        m_receivedSet.add(n);
        noteTraffic(length, 1, 0, now);
        if (isOpen()) insert(payload, length, flags, n);
        // Sparse numbers would grow the set a range at a time without bound.
        if (m_receivedSet.rangeCount() > kMaxRanges) close();
    }
    advance(forward);
    if ((flags & kUserDataFinal) != 0 && (m_flags & kFinalFlag) == 0) {
        m_final = n;
        m_flags |= kFinalFlag;
        session->requestAckNow();
    }
    if (m_receivedSet.isEmpty() && (m_flags & kFinalFlag) != 0 && !isComplete()) complete();
    if (isOpen()) deliver();
    if ((m_flags & kClosingFlag) != 0) m_flags |= kExceptionInAcks;
    if (!m_receivedSet.isEmpty() || !isOpen()) session->requestAckNow();
    release();
    return true;
}

void RecvFlow::complete() {
    m_flags |= kCompleteFlag;
    m_completeTimer = m_instance->scheduleTimer(onCompleteTimer, this, kCompleteLinger, 0);
    if (m_usesSession && m_session != nullptr) {
        m_usesSession = false;
        m_session->releaseUser();
    }
}

void RecvFlow::onCompleteTimer(Timer* timer, uint32_t, void* argument) {
    auto* self = static_cast<RecvFlow*>(argument);
    if (self->m_completeTimer == timer) {
        self->m_completeTimer = nullptr;
        timer->cancel();
        timer->release();
    }
    if (self->m_session != nullptr) self->m_session->removeRecvFlow(self->m_flowId, self);
}

void RecvFlow::advance(uint64_t forward) {
    if (forward > m_cumulative) {
        uint64_t present = 0;
        const Range* range = m_receivedSet.firstRange();
        struct Count {
            uint64_t low, high, present;
        } count{m_cumulative + 1, forward, 0};
        if (range != nullptr) {
            m_receivedSet.forEachRange(
                [](uint64_t begin, uint64_t end, void* context) {
                    auto* c = static_cast<Count*>(context);
                    if (begin > c->high) return false;
                    const uint64_t a = begin > c->low ? begin : c->low;
                    const uint64_t b = end < c->high ? end : c->high;
                    if (a <= b) c->present += b - a + 1;
                    return true;
                },
                &count);
            present = count.present;
        }
        const uint64_t lost = forward - m_cumulative - present;
        noteTraffic(0, 0, lost > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(lost), m_instance->now());
        m_cumulative = forward;
    }
    m_receivedSet.removeRange(0, m_cumulative);
    const Range* first = m_receivedSet.firstRange();
    if (first != nullptr && first->m_begin == m_cumulative + 1) {
        m_cumulative = first->m_end;
        m_receivedSet.removeRange(first->m_begin, first->m_end);
    }
}

int32_t RecvFlow::insert(const uint8_t* payload, uint32_t length, uint8_t flags, uint64_t n) {
    if ((flags & (kUserDataAbandon | kUserDataFinal)) == kUserDataAbandon) return 0;
    uint8_t own = 0;
    switch (flags & kUserDataFragmentMask) {
    case 0x00: own = RecvFragment::kBegin | RecvFragment::kEnd | RecvFragment::kComplete; break;
    case 0x10: own = RecvFragment::kBegin; break;
    case 0x20: own = RecvFragment::kEnd; break;
    default: break;
    }
    if ((flags & kUserDataAbandon) != 0) {
        own = RecvFragment::kBegin | RecvFragment::kEnd | RecvFragment::kComplete | RecvFragment::kAbandoned;
    }
    auto* fragment = new RecvFragment(payload, (flags & kUserDataAbandon) != 0 ? 0 : length, n, own);
    int32_t after = m_fragments.prev(0);
    while (after > 0 && static_cast<RecvFragment*>(m_fragments.itemAt(after))->m_sequence > n) {
        after = m_fragments.prev(after);
    }
    const int32_t index = m_fragments.insertAfter(fragment, after);
    fragment->release();
    if (index < 0) return 0;
    fragment->m_runFirst = fragment->m_runLast = index;
    fragment->m_runLength = fragment->m_payload.length();
    if ((own & RecvFragment::kComplete) != 0) return index;
    auto at = [this](int32_t i) { return static_cast<RecvFragment*>(m_fragments.itemAt(i)); };
    auto join = [&](int32_t firstA, int32_t firstB) {
        RecvFragment* a = at(firstA);
        RecvFragment* aLast = at(a->m_runLast);
        RecvFragment* b = at(firstB);
        RecvFragment* bLast = at(b->m_runLast);
        if (aLast->m_sequence + 1 != b->m_sequence || (a->m_flags & RecvFragment::kComplete) != 0 ||
            (b->m_flags & RecvFragment::kComplete) != 0) {
            return firstB;
        }
        a->m_runLast = b->m_runLast;
        bLast->m_runFirst = firstA;
        a->m_runLength += b->m_runLength;
        if ((a->m_flags & RecvFragment::kBegin) != 0 && (bLast->m_flags & RecvFragment::kEnd) != 0) {
            a->m_flags |= RecvFragment::kComplete;
        }
        return firstA;
    };
    int32_t runFirst = index;
    const int32_t before = m_fragments.prev(index);
    if ((own & RecvFragment::kBegin) == 0 && before > 0 && (at(before)->m_flags & RecvFragment::kEnd) == 0) {
        runFirst = join(at(before)->m_runFirst, index);
    }
    const int32_t following = m_fragments.next(at(runFirst)->m_runLast);
    if ((own & RecvFragment::kEnd) == 0 && following > 0 && (at(following)->m_flags & RecvFragment::kBegin) == 0) {
        runFirst = join(runFirst, following);
    }
    return (at(runFirst)->m_flags & RecvFragment::kComplete) != 0 ? runFirst : 0;
}

void RecvFlow::removeRun(int32_t first, int32_t last) {
    for (int32_t i = first; i > 0;) {
        const int32_t following = m_fragments.next(i);
        const bool end = i == last;
        m_fragments.remove(i);
        if (end) break;
        i = following;
    }
}

bool RecvFlow::deliverRun(int32_t index) {
    auto* head = static_cast<RecvFragment*>(m_fragments.itemAt(index));
    const int32_t last = head->m_runLast;
    if ((head->m_flags & RecvFragment::kAbandoned) != 0) {
        removeRun(index, last);
        return true;
    }
    head->retain();
    const uint64_t sequence = head->m_sequence;
    if (index == last) {
        removeRun(index, last);
        m_listener->onRecvFlowData(this, m_userContext, head->m_payload.data(), head->m_payload.length(), sequence, 1);
        head->release();
        return true;
    }
    head->release();
    RtmfpBuffer& scratch = m_instance->scratch();
    if (head->m_runLength > 0xffffffffu || !scratch.setLength(static_cast<uint32_t>(head->m_runLength))) return false;
    uint64_t offset = 0;
    uint32_t count = 0;
    bool fits = true;
    for (int32_t i = index; i > 0; i = m_fragments.next(i)) {
        auto* fragment = static_cast<RecvFragment*>(m_fragments.itemAt(i));
        const uint32_t n = fragment->m_payload.length();
        if (offset + n > head->m_runLength) {
            fits = false;
            break;
        }
        if (n != 0) std::memcpy(scratch.data() + offset, fragment->m_payload.data(), n);
        offset += n;
        ++count;
        if (i == last) break;
    }
    removeRun(index, last);
    if (fits)
        m_listener->onRecvFlowData(this, m_userContext, scratch.data(), static_cast<uint32_t>(offset), sequence, count);
    return true;
}

void RecvFlow::deliver() {
    retain();
    while (isOpen() && m_order != kHold && m_fragments.count() > 0) {
        const int32_t index = m_fragments.next(0);
        auto* head = static_cast<RecvFragment*>(m_fragments.itemAt(index));
        if ((head->m_flags & RecvFragment::kComplete) != 0) {
            if (head->m_sequence > m_cumulative && m_order != kNetwork) break;
            if (!deliverRun(index)) break;
            continue;
        }
        if (static_cast<RecvFragment*>(m_fragments.itemAt(head->m_runLast))->m_sequence < m_cumulative) {
            removeRun(index, head->m_runLast);
            continue;
        }
        break;
    }
    // In network order, complete messages behind an incomplete one go at once.
    if (isOpen() && m_order == kNetwork) {
        for (int32_t i = m_fragments.next(0); i > 0;) {
            auto* fragment = static_cast<RecvFragment*>(m_fragments.itemAt(i));
            const int32_t following = m_fragments.next(fragment->m_runLast);
            if (fragment->m_runFirst == i && (fragment->m_flags & RecvFragment::kComplete) != 0) {
                if (!deliverRun(i) || !isOpen()) break;
            }
            i = following;
        }
    }
    finishIfDone();
    release();
}

void RecvFlow::finishIfDone() {
    if (isOpen() && isComplete() && m_fragments.count() == 0 && (m_flags & kReported) == 0) {
        m_flags |= kReported;
        m_flags &= ~kOpenFlag;
        m_flags |= kClosingFlag;
        m_listener->OnRecvFlowClose(this, m_userContext, 0);
    }
}

void RecvFlow::onDeliveryWorkItem() {
    retain();
    const uint32_t before = bufferedBytes();
    deliver();
    m_instance->post(Instance::kRelease, this, false);
    if (bufferedBytes() != before && m_session != nullptr) {
        m_session->requestAckNow();
        m_session->scheduleAck(this);
    }
    release();
}

bool RecvFlow::writeAck() {
    Instance* instance = m_instance;
    if (!isOpen() && !isComplete()) {
        const bool ok = instance->beginChunk(kChunkFlowException) && instance->appendChunkVlu(m_flowId) &&
                        instance->appendChunkVlu(m_exceptionCode);
        if (!ok) {
            instance->abortChunk();
            return false;
        }
    }
    return writeRangeAck();
}

bool RecvFlow::writeRangeAck() {
    Instance* instance = m_instance;
    const uint64_t blocks =
        m_capacity > 0xfffffc00u ? 0x3fffff : (static_cast<uint64_t>(m_capacity) + kBlock - 1) / kBlock;
    const uint64_t used = bufferedBytes() / kBlock;
    uint64_t free = 0;
    if (blocks > used) {
        free = blocks - used;
    } else if (blocks != 0 && m_order != kHold) {
        free = 1;
    }
    if (!instance->beginChunk(kChunkAckRanges) || !instance->appendChunkVlu(m_flowId) ||
        !instance->appendChunkVlu(free) || !instance->appendChunkVlu(m_cumulative)) {
        instance->abortChunk();
        return false;
    }
    m_lastAdvertised = free;
    struct Pairs {
        Instance* instance;
        uint64_t previous;
        bool complete;
    } pairs{instance, m_cumulative, true};
    m_receivedSet.forEachRange(
        [](uint64_t begin, uint64_t end, void* context) {
            auto* p = static_cast<Pairs*>(context);
            uint8_t bytes[2 * kVluMaxBytes];
            const uint32_t n = encodeVlu(begin - p->previous - 2, bytes);
            const uint32_t m = encodeVlu(end - begin, bytes + n);
            if (!p->instance->appendChunkBytes(bytes, n + m)) {
                p->complete = false;
                return false;
            }
            p->previous = end;
            return true;
        },
        &pairs);
    return pairs.complete;
}
