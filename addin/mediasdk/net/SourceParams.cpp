#include "mediasdk/net/SourceParams.h"

#include <cstdio>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/CookieText.h"

namespace mediasdk {

std::string NetworkingParams::cookieHeader() {
    kernel::MutexLocker lock(&m_cookieMutex);
    return m_cookieHeader;
}

void NetworkingParams::setCookieHeader(const std::string& text, bool merge) {
    kernel::MutexLocker lock(&m_cookieMutex);
    m_cookieHeader = merge && !m_cookieHeader.empty() ? mergeCookieText(m_cookieHeader, text) : text;
}

bool NetworkingParams::traceHeader(std::string* name, std::string* value) {
    if (customHeaders == nullptr) return false;
    if (kernel::Array<kernel::UTF8String>** found =
            customHeaders->find(kernel::UTF8String::fromCString("X-MoneyTrace"));
        found != nullptr && *found != nullptr && (*found)->count() > 0) {
        const kernel::Array<kernel::UTF8String>& values = **found;
        const uint32_t ms = wallClockMs();
        char text[500];  // a longer value is cut there
        if (values.count() >= 2)
            std::snprintf(text, sizeof text, "trace-id=%s;parent-id=%s;span-id=%u", values[0].c_str(),
                          values[1].c_str(), ms);
        else
            std::snprintf(text, sizeof text, "trace-id=%s;parent-id=%u;span-id=%u", values[0].c_str(), ms, ms);
        *name = "X-MoneyTrace";
        *value = text;
        return true;
    }
    if (kernel::Array<kernel::UTF8String>** id = customHeaders->find(kernel::UTF8String::fromCString("X-ID"));
        id != nullptr && *id != nullptr && (*id)->count() > 0) {
        *name = "X-ID";
        *value = std::string((**id)[0].c_str(), size_t((**id)[0].length()));
        return true;
    }
    return false;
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
