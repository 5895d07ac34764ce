#include "rtmfp/Flow.h"

#include "rtmfp/Instance.h"
#include "rtmfp/RtmfpListener.h"
#include "rtmfp/Session.h"

Flow::Flow(Instance* instance)
    : m_instance(instance), m_listener(nullptr), m_meter(instance != nullptr ? instance->now() : 0) {
    if (instance == nullptr) RtmfpFatal();
    m_listener = instance->listener();
}

Flow::~Flow() { setSession(nullptr); }

void Flow::onFarAddressChanged() {
    if (isOpen() && m_listener != nullptr) m_listener->onFlowAddressChanged(this);
}

void Flow::setSession(Session* session) {
    if (session != nullptr) session->retain();
    RtmfpObject::releaseIfAny(m_session);
    m_session = session;
}

bool Flow::setListener(RtmfpListener* listener) {
    if (listener == nullptr) return false;
    m_listener = listener;
    return true;
}

uint32_t Flow::farSockaddr(void* buffer, uint32_t* length) const {
    if (m_session == nullptr || length == nullptr) return 0;
    return m_session->farAddress().getSockaddr(buffer, length) ? *length : 0;
}

const Certificate* Flow::farCertificate() const { return m_session != nullptr ? m_session->farCertificate() : nullptr; }

void Flow::setSessionRetransmitLimit(uint32_t ms) {
    if (m_session != nullptr) m_session->setRetransmitLimit(ms);
}

void Flow::setSessionKeepalivePeriod(uint32_t ms) {
    if (m_session != nullptr) m_session->setKeepalivePeriod(ms);
}

uint32_t Flow::sessionSmoothedRtt() const { return m_session != nullptr ? m_session->srtt() : 0; }

uint32_t Flow::sessionMrto() const { return m_session != nullptr ? m_session->mrto() : 0; }

uint32_t Flow::nearNonce(uint8_t* buffer, uint32_t length) const {
    if (m_session == nullptr || m_session->crypto() == nullptr) return 0;
    return m_instance->crypto()->nearNonce(buffer, length, m_session->crypto());
}

uint32_t Flow::farNonce(uint8_t* buffer, uint32_t length) const {
    if (m_session == nullptr || m_session->crypto() == nullptr) return 0;
    return m_instance->crypto()->farNonce(buffer, length, m_session->crypto());
}

namespace {
double ratioOf(uint32_t delivered, uint32_t lost) {
    return lost == 0 ? 1.0 : static_cast<double>(delivered) / (static_cast<double>(delivered) + lost);
}
}  // namespace

void Flow::noteTraffic(uint64_t bytes, uint32_t delivered, uint32_t lost, uint32_t now) {
    const uint32_t d = m_meter.elapsed(now);
    const uint64_t w = m_meter.window();
    if (d > w) {
        const double g = nominalRatio();
        if (d > 2 * w) {
            m_ratio = g;
        } else {
            const double h = (2.0 * w - d) / static_cast<double>(w);
            m_ratio = g * (1.0 - h) + ratioOf(m_delivered, m_lost) * h;
        }
        m_delivered = 0;
        m_lost = 0;
    }
    m_meter.add(bytes, now);
    m_totalBytes += bytes;
    m_delivered += delivered;
    m_lost += lost;
}

double Flow::deliveryRatio(uint32_t now) const {
    const uint32_t d = m_meter.elapsed(now);
    const uint64_t w = m_meter.window();
    if (d > 2 * w) return nominalRatio();
    double f, old;
    if (d > w) {
        f = (2.0 * w - d) / static_cast<double>(w);
        old = nominalRatio();
    } else {
        f = d / static_cast<double>(w);
        old = m_ratio;
    }
    return old * (1.0 - f) + ratioOf(m_delivered, m_lost) * f;
}
