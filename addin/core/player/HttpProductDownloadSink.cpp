#include "core/player/HttpProductDownloadSink.h"

#include "core/player/HttpFetch.h"

HttpProductDownloadSink::HttpProductDownloadSink(int32_t serviceWaitMs) : m_serviceWaitMs(serviceWaitMs) {}

HttpProductDownloadSink::~HttpProductDownloadSink() = default;

bool HttpProductDownloadSink::StartLoad(const std::string& url) {
    m_data.clear();
    m_received = 0;
    m_total = -1;
    m_fetch = std::make_unique<HttpFetch>(url, kStallSeconds, kMaxBytes);
    if (m_fetch->Start()) return true;
    m_fetch.reset();
    return false;
}

void HttpProductDownloadSink::Service() {
    if (m_fetch == nullptr) return;
    m_fetch->Step(m_serviceWaitMs);
    const std::vector<uint8_t> more = m_fetch->TakeData();
    m_data.insert(m_data.end(), more.begin(), more.end());
    m_received = static_cast<int64_t>(m_data.size());
    if (m_fetch->declaredLength() >= 0) {
        m_total = m_fetch->declaredLength();
    } else if (m_fetch->done() && m_fetch->failure() == HttpFetch::Failure::kNone) {
        m_total = m_received;  // no length was declared: the end tells it
    }
}

bool HttpProductDownloadSink::Complete() const {
    return m_fetch != nullptr && m_fetch->done() && m_fetch->failure() == HttpFetch::Failure::kNone &&
           (m_total < 0 || m_received == m_total);
}

bool HttpProductDownloadSink::Failed() const {
    return m_fetch == nullptr || (m_fetch->done() && m_fetch->failure() != HttpFetch::Failure::kNone);
}

std::vector<uint8_t> HttpProductDownloadSink::TakeData() {
    std::vector<uint8_t> data = std::move(m_data);
    m_data.clear();
    m_received = m_total = static_cast<int64_t>(data.size());
    return data;
}
