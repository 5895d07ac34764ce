#include "mediasdk/net/HttpMessages.h"

namespace mediasdk {

namespace {
std::string key(const kernel::UTF8String& s) { return std::string(s.c_str(), s.length()); }
}  // namespace

RequestHandle HttpRequest::clone() const {
    auto* copy = new HttpRequest(URLComponents::cloneHandle(m_url), m_mode, m_creationFlag);
    copy->m_option = m_option;
    copy->m_optionFlag1 = m_optionFlag1;
    copy->m_optionFlag2 = m_optionFlag2;
    copy->m_optionFlag3 = m_optionFlag3;
    copy->m_requestString = m_requestString;
    copy->m_hosts = m_hosts;
    copy->m_auxiliary = m_auxiliary;
    copy->m_body = m_body;
    if (m_headers) copy->m_headers = m_headers->clone();
    return RequestHandle(copy);
}

void HttpRequest::addHostEntry(const URLHandle& url, const kernel::UTF8String& first,
                               const kernel::UTF8String& second) {
    const std::string host = url ? key(url->host()) : std::string();
    m_hosts[host] = SharedHandle<HostEntry>(new HostEntry{url, first, second});
}

const SharedHandle<HttpRequest::HostEntry>* HttpRequest::hostEntry(const kernel::UTF8String& host) const {
    const auto found = m_hosts.find(key(host));
    return found == m_hosts.end() ? nullptr : &found->second;
}

void HttpRequest::setAuxiliaryStrings(const kernel::UTF8String& first, const kernel::UTF8String& second) {
    m_auxiliary = SharedHandle<Auxiliary>(new Auxiliary{first, second, {}, {}});
}

void HttpRequest::setAuxiliaryData(const kernel::UTF8String& first, int32_t length1, const uint8_t* const* data1,
                                   const kernel::UTF8String& second, int32_t length2, const uint8_t* const* data2) {
    m_auxiliary = SharedHandle<Auxiliary>(
        new Auxiliary{first, second, {data1 ? *data1 : nullptr, length1}, {data2 ? *data2 : nullptr, length2}});
}

ResponseHandle HttpResponse::create(const URLHandle& url, int32_t status) {
    return ResponseHandle(new HttpResponse(url, status));
}

}  // namespace mediasdk
