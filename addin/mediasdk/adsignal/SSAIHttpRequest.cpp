#include "mediasdk/adsignal/SSAIHttpRequest.h"

#include <cstdlib>

#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/URLComponents.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

constexpr int32_t kGet = 1;
constexpr int32_t kPost = 3;

kernel::ASCIIString ascii(const UTF8String& s) { return kernel::ASCIIString(uint64_t(s.length()), s.c_str()); }

}  // namespace

SSAIHttpRequest::~SSAIHttpRequest() {
    endTransfer();
    if (m_session) m_session->release();
}

bool SSAIHttpRequest::usesInterceptor() const {
    return m_session && m_session->owner() && !m_session->bypassOwner() && m_followRedirects;
}

bool SSAIHttpRequest::send(const UTF8String& url, const UTF8String& body, bool followRedirects) {
    endTransfer();
    m_buffer.clear();
    m_received = 0;
    m_status = 0;
    m_expectedLength = 0;
    (void)takeBody();
    m_url = url;
    m_followRedirects = followRedirects;
    if (m_session == nullptr) m_session = NetworkSession::acquire(false, m_sessionOwner);
    if (m_session == nullptr) return false;

    HeaderHandle headers = m_session->createHeaders();
    headers->setById(kHeaderUserAgent, m_session->userAgent());
    if (body.length() > 0) headers->setById(kHeaderContentLength, ascii(UTF8String::fromInt(int32_t(body.length()))));
    m_done = false;

    URLHandle parsed = URLComponents::create(url);
    if (!parsed) return false;
    if (!usesInterceptor()) {
        const kernel::ASCIIString cookie = m_session->cookiesForHost(parsed->host());
        if (cookie.length() > 0) headers->setById(kHeaderCookie, cookie);
    }
    RequestHandle request = m_session->createRequest(parsed, body.length() > 0 ? kPost : kGet, followRedirects);
    if (!request) return false;
    request->setHeaders(headers);
    if (body.length() > 0)
        request->setBody(BodyHandle(new ByteBlock{std::string(body.c_str(), size_t(body.length()))}));
    m_reader =
        usesInterceptor() ? m_session->createReaderViaOwner(this, request) : m_session->createReader(this, request);
    if (m_reader == nullptr) return false;
    return m_reader->start(request) == 0;
}

void SSAIHttpRequest::endTransfer() {
    if (m_reader == nullptr) return;
    // A reader that reported its end has nothing left to say; cancelling it only joins it.
    m_reader->cancel();
    if (m_session && m_session->owner() && usesInterceptor()) m_session->owner()->dropReader(m_reader);
    delete m_reader;
    m_reader = nullptr;
}

UTF8String SSAIHttpRequest::takeBody() {
    UTF8String text;
    m_body.toString(&text);
    return text;
}

void SSAIHttpRequest::response(HttpReader*, const ResponseHandle& response) {
    m_status = response->status();
    const HeaderViewHandle headers = response->headers();
    if (headers) m_expectedLength = std::strtoll(headers->getById(kHeaderContentLength).c_str(), nullptr, 10);
    if (m_status >= 200 && m_status <= 206) {
        const kernel::ASCIIString cookies = headers ? headers->getById(kHeaderSetCookie) : kernel::ASCIIString();
        const URLHandle where = response->url() ? response->url() : URLComponents::create(m_effectiveUrl);
        if (cookies.length() > 0 && where && m_session) m_session->storeCookies(where->host(), cookies);
        if (m_status == 204) reportSuccess();
    }
    if (m_status < 200 || m_status >= 400) reportFailure();
}

void SSAIHttpRequest::redirected(HttpReader*, const URLHandle& finalUrl, bool) {
    if (finalUrl) m_effectiveUrl = finalUrl->text();
}

uint8_t* SSAIHttpRequest::writeBuffer(HttpReader*, int64_t pending, int32_t* length) {
    const int64_t need = m_received + pending;
    if (need > int64_t(m_buffer.size())) {
        int64_t grown = need;
        if (m_expectedLength > grown) grown = m_expectedLength;
        // Never more than the bytes on their way beyond what the hint asked.
        if (grown > need + (int64_t(1) << 24)) grown = need;
        m_buffer.resize(size_t(grown));
    }
    const int64_t room = int64_t(m_buffer.size()) - m_received;
    *length = int32_t(pending < room ? pending : room);
    return m_buffer.data() + m_received;
}

void SSAIHttpRequest::dataWritten(HttpReader*, uint8_t*, int32_t length) { m_received += length; }

void SSAIHttpRequest::failed(HttpReader*, int32_t) { reportFailure(); }

void SSAIHttpRequest::allDelivered(HttpReader*, uint64_t) {}

void SSAIHttpRequest::completed(HttpReader*) { reportSuccess(); }

void SSAIHttpRequest::reportSuccess() {
    if (m_owner == nullptr || m_done.exchange(true)) return;
    if (m_received > 0) m_body.appendBytes(m_buffer.data(), uint64_t(m_received));
    m_owner->onSuccess();
}

void SSAIHttpRequest::reportFailure() {
    if (m_owner == nullptr || m_done.exchange(true)) return;
    m_owner->onFailure(kFailureCode);
}

}  // namespace mediasdk
