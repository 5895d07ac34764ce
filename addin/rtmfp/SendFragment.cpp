#include "rtmfp/SendFragment.h"

#include "rtmfp/Timer.h"

SendFragment::SendFragment(SendFlow* flow, const void* bytes, uint32_t length, uint64_t sequence, uint8_t flags,
                           SendDeadline* deadline, uint32_t now)
    : m_payload(bytes, length), m_sequence(sequence), m_flow(flow), m_deadline(deadline), m_queueTime(now),
      m_firstTransmission(now - 1), m_flags(flags) {
    if (deadline == nullptr) RtmfpFatal();
    deadline->retain();
}

SendFragment::~SendFragment() { m_deadline->release(); }

bool SendFragment::isAbandoned(uint32_t now) {
    if (m_deadline->isAbandoned()) return true;
    if (!m_deadline->hasLimits()) return false;
    const bool sent = m_packet != 0;
    const int32_t limit = sent ? m_deadline->retransmitLimit() : m_deadline->initialLimit();
    const uint32_t start = sent ? m_firstTransmission : m_queueTime;
    if (limit == SendDeadline::kNoLimit || !Timer::isBefore(start + static_cast<uint32_t>(limit), now)) return false;
    m_deadline->abandon();
    return true;
}

void SendFragment::noteTransmission(uint32_t now, uint64_t packet) {
    if (m_packet == 0) m_firstTransmission = now;
    m_packet = packet;
    ++m_transmissions;
    m_nackCount = 0;
}

uint32_t SendFragment::fragmentPayloadSize(void* fragment) {
    return fragment == nullptr ? 0 : static_cast<SendFragment*>(fragment)->m_payload.length();
}

uint32_t SendFragment::chunkSizeEstimate(void* fragment) {
    const uint32_t written = fragment == nullptr ? 0 : static_cast<SendFragment*>(fragment)->m_writtenSize;
    return written < 32 ? 64 : written + 32;
}
