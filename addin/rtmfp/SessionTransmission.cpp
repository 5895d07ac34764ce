#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/RecvFlow.h"
#include "rtmfp/SendFlow.h"
#include "rtmfp/SendFragment.h"
#include "rtmfp/Session.h"

namespace {
constexpr uint32_t kTimeCriticalWindow = 800;
constexpr uint32_t kDelayedAck = 200;
constexpr uint32_t kBurstLimit = 6;
constexpr uint64_t kMinWindow = 3072;
constexpr uint64_t kMaxIncrease = 1500;
constexpr int32_t kAckPriority = 3;
}  // namespace

uint64_t Session::bytesInFlight() const { return m_outstanding.total(); }

bool Session::queueSendFlow(SendFlow* flow, int32_t priority) {
    if (flow == nullptr || priority < 0 || priority > 7) return false;
    RtmfpList* queue = m_flowQueues[priority];
    if (queue->indexOf(flow) <= 0) queue->appendItem(flow);
    if (bytesInFlight() < m_cwnd || hasFlag(kOneOverWindow)) return trySend();
    return true;
}

bool Session::trySend() {
    for (int32_t p = 7; p >= 1; --p) {
        if (m_flowQueues[p]->count() > 0 && !m_instance->requestSend(this, p, m_interface)) return false;
    }
    return m_flowQueues[0]->count() == 0 || m_instance->requestSend(this, 0, m_interface);
}

bool Session::writeAcks(uint32_t now) {
    bool all = true;
    while (m_acksOwed.count() > 0) {
        auto* flow = static_cast<RecvFlow*>(m_acksOwed.first());
        if (!flow->writeAck()) {
            all = false;
            break;
        }
        m_acksOwed.removeFirst();
    }
    m_ackStart = now;
    return all;
}

void Session::armRetransmit(uint32_t now) {
    m_retransmitDeadline = now + m_erto;
    if (m_retransmitTimer == nullptr) {
        m_retransmitTimer = m_instance->scheduleTimer(onRetransmitTimer, this, m_erto, 0);
    } else if (Timer::isBefore(m_retransmitDeadline, m_retransmitTimer->fireTime())) {
        m_retransmitTimer->setFireTime(m_retransmitDeadline);
    }
}

int32_t Session::fillPacket(int32_t interfaceId, int32_t priority) {
    if (priority < 0 || priority > 7) return 0;
    if (interfaceId != m_interface || m_state != S_OPEN) {
        if (m_state != S_OPEN) m_flowQueues[priority]->clear();
        return 0;
    }
    Instance* instance = m_instance;
    const uint32_t now = instance->now();
    retain();
    instance->beginPacket(kPacketCapacity, false);
    const bool ackNow = hasFlag(kAckNow);
    if (ackNow) writeAcks(now);
    if (fillFromQueue(priority)) {
        armRetransmit(now);
        if (!hasFlag(kDataOutstanding)) {
            m_flags |= kDataOutstanding;
            m_outstandingSince = now;
        }
        if (!ackNow) writeAcks(now);
    }
    if (m_acksOwed.count() == 0) m_flags &= ~(kAckNow | kDataArrived);
    int32_t result = 0;
    if (instance->packet().chunkAreaLength() != 0) {
        prepareHeader(true);
        instance->sendPacket(encryptionContext(), m_farId, &m_farAddress, interfaceId);
        result = 2;
    }
    release();
    return result;
}

bool Session::fillFromQueue(int32_t priority) {
    if ((bytesInFlight() >= m_cwnd && !hasFlag(kOneOverWindow)) || m_packetsSinceAck >= kBurstLimit) return false;
    RtmfpList* queue = m_flowQueues[priority];
    const uint32_t now = m_instance->now();
    while (queue->count() > 0) {
        const int32_t index = queue->next(0);
        auto* flow = static_cast<SendFlow*>(queue->itemAt(index));
        const int32_t result = flow->fill(now);
        if (result == 0) {
            queue->remove(index);
            continue;
        }
        if (result == 1) return false;
        queue->moveToBack(index);
        ++m_transmissionSequence;
        ++m_packetsSinceAck;
        m_flags &= ~kOneOverWindow;
        return true;
    }
    return false;
}

bool Session::prepareHeader(bool rememberSendTime) {
    PacketAssembly& packet = m_instance->packet();
    const uint32_t now = m_instance->now();
    uint8_t flags = packet.flags() & ~(kPacketModeMask | kPacketTimestampEcho | kPacketTimeCriticalReverse);
    // Every packet carries a timestamp.
    flags |= kPacketTimestamp;
    m_lastTimestampSent = static_cast<uint16_t>(now >> 2);
    if (m_farTimestamp >= 0 && now - m_farTimestampTime <= 31999) {
        const auto echo = static_cast<uint16_t>(m_farTimestamp + ((now - m_farTimestampTime) >> 2));
        if (echo != m_lastEchoSent) {
            flags |= kPacketTimestampEcho;
            packet.setEcho(echo);
            m_lastEchoSent = echo;
        }
    }
    flags |= hasFlag(kInitiator) ? kPacketModeInitiator : kPacketModeResponder;
    const int32_t receiving = m_instance->m_tcReceiving;
    if (receiving > 1 || (receiving == 1 && m_tcSentTimer == nullptr)) flags |= kPacketTimeCriticalReverse;
    packet.setFlags(flags);
    if (rememberSendTime) m_lastSend = now;
    return true;
}

void Session::updateRtt(uint32_t now) {
    const ReceivedPacket& packet = m_instance->received();
    if (packet.hasTimestamp() && packet.timestamp() != m_farTimestamp) {
        m_farTimestamp = packet.timestamp();
        m_farTimestampTime = now;
    }
    if (!packet.hasEcho() || packet.echo() == m_lastEchoSeen) return;
    m_lastEchoSeen = packet.echo();
    const auto ticks = static_cast<uint16_t>((now >> 2) - packet.echo());
    if (ticks > 32766) return;
    const uint32_t r = ticks * 4u;
    if (!hasFlag(kHaveRttSample)) {
        m_srtt = r == 0 ? 1 : r;
        m_rttvar = r / 2;
        m_flags |= kHaveRttSample;
    } else {
        const uint32_t difference = m_srtt > r ? m_srtt - r : r - m_srtt;
        m_rttvar = (3 * m_rttvar + difference) / 4;
        m_srtt = (7 * m_srtt + r) / 8;
        if (m_srtt == 0) m_srtt = 1;
    }
    m_mrto = m_srtt + 4 * m_rttvar + 201;
    m_erto = m_mrto < 250 ? 250 : m_mrto;
}

void Session::onRetransmitTimer(Timer*, uint32_t now, void* argument) {
    auto* self = static_cast<Session*>(argument);
    dropTimer(self->m_retransmitTimer);
    if (self->m_state != S_OPEN) return;
    if (self->hasFlag(kDataOutstanding) && !Timer::isBefore(now, self->m_outstandingSince + self->m_retransmitLimit)) {
        self->close(0);
        return;
    }
    if (Timer::isBefore(now, self->m_retransmitDeadline)) {
        self->m_retransmitTimer =
            self->m_instance->scheduleTimer(onRetransmitTimer, self, self->m_retransmitDeadline - now, 0);
        return;
    }
    self->onRetransmitTimeout();
    if (self->hasFlag(kPingOutstanding) && self->m_state == S_OPEN) {
        self->sendChunk(kChunkPing, nullptr, 0);
        self->armRetransmit(now);
        if (!self->hasFlag(kDataOutstanding)) {
            self->m_flags |= kDataOutstanding;
            self->m_outstandingSince = now;
        }
    }
}

void Session::reportLost(SendFragment* fragment) {
    fragment->retain();
    removeOutstanding(fragment);
    if (fragment->m_flow != nullptr) fragment->m_flow->releaseInFlight(fragment);
    fragment->release();
}

void Session::onRetransmitTimeout() {
    const uint64_t threeQuarters = m_cwnd * 3 / 4;
    if (threeQuarters > m_ssthresh) m_ssthresh = threeQuarters;
    m_cwnd = m_outstanding.count() > 0 ? 1024 : kMinWindow;
    m_ackedBytes = 0;
    m_packetsSinceAck = 0;
    const uint32_t ceiling = m_mrto > 10000 ? m_mrto : 10000;
    const uint32_t grown = static_cast<uint32_t>(m_erto * 1.414) + 1;
    m_erto = grown < ceiling ? grown : ceiling;
    while (m_outstanding.count() > 0) reportLost(static_cast<SendFragment*>(m_outstanding.first()));
}

void Session::sendKeepalive() {
    const uint32_t now = m_instance->now();
    sendChunk(kChunkPing, nullptr, 0);
    m_flags |= kPingOutstanding;
    armRetransmit(now);
    if (!hasFlag(kDataOutstanding)) {
        m_flags |= kDataOutstanding;
        m_outstandingSince = now;
    }
}

void Session::onAcksProcessed(uint64_t highest, uint64_t inFlightAtArrival) {
    bool examined = false;
    bool lost = false;
    for (int32_t i = m_outstanding.next(0); i > 0;) {
        auto* fragment = static_cast<SendFragment*>(m_outstanding.itemAt(i));
        const int32_t following = m_outstanding.next(i);
        if (fragment->m_packet > highest) break;
        examined = true;
        if (++fragment->m_nackCount >= 3) {
            reportLost(fragment);
            lost = true;
        }
        i = following;
    }
    if (lost) {
        m_flags |= kOneOverWindow;
        updateCongestionWindow(inFlightAtArrival, true);
    } else if (!examined) {
        updateCongestionWindow(inFlightAtArrival, false);
    }
    trySend();
    armRetransmit(m_instance->now());
}

void Session::updateCongestionWindow(uint64_t inFlight, bool loss) {
    const uint32_t now = m_instance->now();
    const bool tcSent = m_tcSentTimer != nullptr;
    const bool tcrRecent = Timer::isBefore(now, m_lastTcr + kTimeCriticalWindow);
    const bool tcElsewhere = m_instance->m_tcSending > 0;
    if (loss) {
        if (tcSent || (inFlight >= 67201 && !tcrRecent && !tcElsewhere)) {
            m_ssthresh = inFlight * 7 / 8;
        } else {
            m_ssthresh = inFlight / 2;
        }
        if (m_ssthresh < kMinWindow) m_ssthresh = kMinWindow;
        m_cwnd = m_ssthresh;
        m_ackedBytes = 0;
        return;
    }
    if (inFlight < m_cwnd) {
        if (m_cwnd > inFlight + kMinWindow && (tcrRecent || tcSent || tcElsewhere)) --m_cwnd;
        return;
    }
    const uint64_t now_in_flight = bytesInFlight();
    const uint64_t acked = inFlight > now_in_flight ? inFlight - now_in_flight : 0;
    uint64_t increase = 0;
    auto stepped = [this, acked](uint64_t unit, uint64_t ceiling) {
        uint64_t threshold = m_cwnd / 16;
        if (threshold < 64) threshold = 64;
        if (threshold > ceiling) threshold = ceiling;
        m_ackedBytes += acked;
        uint64_t grown = 0;
        while (m_ackedBytes >= threshold) {
            m_ackedBytes -= threshold;
            grown += unit;
        }
        return grown;
    };
    if (!tcrRecent && !tcSent && !tcElsewhere) {
        increase = m_cwnd < m_ssthresh ? acked : stepped(48, 4800);
    } else if (tcSent && m_cwnd < m_ssthresh) {
        increase = acked / 4 + 1;
    } else {
        increase = stepped(24, m_cwnd >= m_ssthresh && tcSent ? 2400 : 4800);
    }
    if (increase > kMaxIncrease) increase = kMaxIncrease;
    m_cwnd += increase;
    if (m_cwnd < kMinWindow) m_cwnd = kMinWindow;
}

void Session::scheduleAck(RecvFlow* flow) {
    if (flow != nullptr) m_acksOwed.add(flow);
    if (m_acksOwed.count() == 0) return;
    if (hasFlag(kAckNow)) {
        m_instance->requestSend(this, kAckPriority, m_interface);
    } else if (m_ackTimer == nullptr) {
        m_ackStart = m_instance->now() - 1;
        m_ackTimer = m_instance->scheduleTimer(onDelayedAckTimer, this, kDelayedAck, 0);
    }
}

void Session::onDelayedAckTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (Timer::isBefore(now, self->m_ackStart + kDelayedAck)) {
        timer->setFireTime(self->m_ackStart + kDelayedAck);
        return;
    }
    dropTimer(self->m_ackTimer);
    if (self->m_acksOwed.count() > 0) {
        self->m_flags |= kAckNow;
        self->m_instance->requestSend(self, kAckPriority, self->m_interface);
    }
}

void Session::noteTimeCriticalSent(uint32_t time) {
    m_lastTcSent = time;
    if (m_tcSentTimer == nullptr) {
        m_tcSentTimer = m_instance->scheduleTimer(onTcSentTimer, this, kTimeCriticalWindow, 0);
        ++m_instance->m_tcSending;
    }
}

void Session::onTcSentTimer(Timer* timer, uint32_t now, void* argument) {
    auto* self = static_cast<Session*>(argument);
    if (Timer::isBefore(now, self->m_lastTcSent + kTimeCriticalWindow)) {
        timer->setFireTime(self->m_lastTcSent + kTimeCriticalWindow);
        return;
    }
    --self->m_instance->m_tcSending;
    dropTimer(self->m_tcSentTimer);
}
