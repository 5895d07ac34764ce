#include "mediasdk/net/SourceParams.h"

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/CookieText.h"

namespace mediasdk {

std::string NetworkingParams::cookieHeader() {
    kernel::MutexLocker lock(&m_cookieMutex);
    return m_cookieHeader;
}

void NetworkingParams::setCookieHeader(const std::string& text) {
    kernel::MutexLocker lock(&m_cookieMutex);
    m_cookieHeader = text;
}

void NetworkingParams::mergeSetCookie(const std::string& setCookie) {
    kernel::MutexLocker lock(&m_cookieMutex);
    m_cookieHeader = m_cookieHeader.empty() ? setCookie : mergeCookieText(m_cookieHeader, setCookie);
}

int64_t monotonicNowNs() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&now);
    return now;
}

uint32_t wallClockMs() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->wallClockNow(&now);
    return uint32_t(now / 1000000);
}

TraceSpan::TraceSpan(NetworkingParams* params, const char* name, const char* detail) {
    if (params == nullptr || params->tracer == nullptr) return;
    m_tracer = params->tracer;
    m_startNs = monotonicNowNs();
    m_token = m_tracer->begin(name, detail, &m_startNs);
}

TraceSpan::~TraceSpan() {
    if (m_tracer == nullptr) return;
    int64_t duration = monotonicNowNs() - m_startNs;
    m_tracer->end(m_token, &duration);
}

}  // namespace mediasdk
