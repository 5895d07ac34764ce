#include "mediasdk/net/NetworkSession.h"

#include <atomic>
#include <vector>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/net/CookieText.h"
#include "mediasdk/net/CurlHttpReader.h"

namespace mediasdk {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<NetworkSession*> sessions;
    NetworkSession* defaultSession = nullptr;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::atomic<PlatformReaderFactory> g_readerFactory{&CurlHttpReader::create};

constexpr size_t kSystemNameBytes = 129;

std::string toStd(const kernel::UTF8String& s) { return std::string(s.c_str(), s.length()); }
std::string toStd(const kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }

}  // namespace

void NetworkSession::setPlatformReaderFactory(PlatformReaderFactory factory) {
    g_readerFactory.store(factory != nullptr ? factory : &CurlHttpReader::create);
}

NetworkSession* NetworkSession::acquire(bool createNew, SessionOwner* owner) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    if (!createNew) {
        NetworkSession* found = nullptr;
        if (owner != nullptr)
            for (NetworkSession* s : r.sessions)
                if (s->owner() == owner) {
                    found = s;
                    break;
                }
        if (found == nullptr) found = r.defaultSession;
        if (found != nullptr) {
            kernel::atomicIncrement(&found->m_count);
            return found;
        }
    }
    auto* session = new NetworkSession();
    r.sessions.push_back(session);
    if (r.defaultSession == nullptr || !createNew) r.defaultSession = session;
    return session;
}

NetworkSession* NetworkSession::defaultSession() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.defaultSession;
}

void NetworkSession::release() {
    Registry& r = registry();
    bool destroy = false;
    {
        std::lock_guard<std::mutex> lock(r.lock);
        if (m_count <= 1) {
            for (size_t i = 0; i < r.sessions.size(); ++i)
                if (r.sessions[i] == this) {
                    r.sessions.erase(r.sessions.begin() + long(i));
                    break;
                }
            if (r.defaultSession == this) r.defaultSession = nullptr;
        }
        destroy = kernel::atomicDecrement(&m_count) == 0;
    }
    if (destroy) delete this;
}

NetworkSession::~NetworkSession() {
    m_monitor.reset();
    if (m_limiter != nullptr) m_limiter->release();
}

void NetworkSession::setIOLimiter(net::IOLimiter* limiter) {
    if (limiter != nullptr) limiter->addRef();
    if (m_limiter != nullptr) m_limiter->release();
    m_limiter = limiter;
}

RequestHandle NetworkSession::createRequest(const URLHandle& url, int32_t mode, bool creationFlag) {
    return RequestHandle(new HttpRequest(url, mode, creationFlag));
}

HeaderHandle NetworkSession::createHeaders() {
    HeaderHandle headers = HeaderCollection::create(HeaderCollection::kRequest);
    if (m_keepAlive && headers) headers->setById(kHeaderConnection, kernel::ASCIIString::fromCString("Keep-Alive"));
    return headers;
}

HttpReader* NetworkSession::createReader(HttpConnectionListener* listener, const RequestHandle&) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const PlatformReaderFactory factory = g_readerFactory.load();
    HttpReader* reader = factory != nullptr ? factory(this, listener) : nullptr;
    if (reader != nullptr) reader->setIOLimiter(m_limiter);
    return reader;
}

HttpReader* NetworkSession::createReaderViaOwner(HttpConnectionListener* listener, const RequestHandle& request) {
    SessionOwner* owner = m_owner.load();
    if (owner != nullptr && !m_bypassOwner && !m_forceNativeNetworking)
        if (HttpReader* reader = owner->createReader(listener, request)) return reader;
    return createReader(listener, request);
}

bool NetworkSession::setNetworkChangeCallback(NetworkChangeMonitor::Callback callback, void* context) {
    if (!m_monitor) m_monitor = std::make_unique<NetworkChangeMonitor>();
    return m_monitor->setCallback(callback, context);
}

kernel::ASCIIString NetworkSession::userAgent() const {
    if (m_hasUserAgent) return kernel::ASCIIString(m_userAgent.size(), m_userAgent.data());
    std::string text;
    if (SessionOwner* owner = m_owner.load()) {
        text = toStd(owner->userAgentPrefix()) + "; ";
    } else {
        char name[kSystemNameBytes] = {};
        if (kernel::IKernel* k = kernel::getKernel()) k->osName(name, sizeof name);
        text = std::string(name) + " ";
    }
    text += kProductToken;
    text += kProductVersion;
    return kernel::ASCIIString(text.size(), text.data());
}

void NetworkSession::setUserAgent(const kernel::ASCIIString& text) {
    m_hasUserAgent = !text.isNull();
    m_userAgent = toStd(text);
}

kernel::ASCIIString NetworkSession::cookiesForHost(const kernel::UTF8String& host) {
    std::lock_guard<std::mutex> lock(m_cookieMutex);
    const auto found = m_cookies.find(toStd(host));
    if (found == m_cookies.end()) return kernel::ASCIIString();
    return kernel::ASCIIString(found->second.size(), found->second.data());
}

void NetworkSession::storeCookies(const kernel::UTF8String& host, const kernel::ASCIIString& text) {
    std::lock_guard<std::mutex> lock(m_cookieMutex);
    std::string& stored = m_cookies[toStd(host)];
    stored = stored.empty() ? toStd(text) : mergeCookieText(stored, toStd(text));
}

}  // namespace mediasdk
