#include "mediasdk/ads/AdNetwork.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "mediasdk/net/CurlHttpReader.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/URLComponents.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

constexpr int32_t kGet = 1;
constexpr int32_t kPost = 3;
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpNoContent = 204;
constexpr int32_t kHttpBadRequest = 400;

// A Content-Length value in decimal; 0 when absent or not a length.
int64_t ContentLengthOf(const kernel::ASCIIString& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > 0 ? int64_t(value) : 0;
}

std::mutex g_trackingMutex;
ZandretNetWorker* g_trackingWorker = nullptr;
uint32_t g_trackingWorkersCreated = 0;

kernel::ASCIIString ascii(const UTF8String& s) { return kernel::ASCIIString(uint64_t(s.length()), s.c_str()); }

}  // namespace

// Requests

bool AdNetworkRequest::send(ZandretHttpClient* client) { return client->send(url, body, relayLocation); }

void AdNetworkRequest::onComplete(ZandretHttpClient* client) {
    const UTF8String text = client->takeBody();
    if (listener) listener->onResponse(text);
}

void AdNetworkRequest::onError() {
    if (listener) listener->onFailure(kFailureCode);
}

// Client

ZandretHttpClient::~ZandretHttpClient() {
    endTransfer();
    if (m_session) m_session->release();
}

bool ZandretHttpClient::send(const UTF8String& url, const UTF8String& body, bool relayLocation) {
    endTransfer();
    m_buffer.clear();
    m_received = 0;
    m_status = 0;
    m_expectedLength = 0;
    m_requestedUrl = url;
    m_relayLocation = relayLocation;
    {
        std::lock_guard<std::mutex> lock(m_effectiveUrlMutex);
        m_effectiveUrl = UTF8String();
    }
    // Open until the reader reports; a request that never starts is reported by the worker.
    m_reported = false;
    if (m_session == nullptr) m_session = NetworkSession::acquire(false, m_sessionOwner);
    if (m_session == nullptr) return false;
    URLHandle parsed = URLComponents::create(url);
    if (!parsed) return false;
    HeaderHandle headers = m_session->createHeaders();
    {
        std::lock_guard<std::mutex> lock(m_userAgentMutex);
        headers->setById(kHeaderUserAgent, m_userAgent.length() > 0 ? ascii(m_userAgent) : m_session->userAgent());
    }
    if (body.length() > 0) headers->setById(kHeaderContentLength, ascii(UTF8String::fromInt(int32_t(body.length()))));
    RequestHandle request = m_session->createRequest(parsed, body.length() > 0 ? kPost : kGet, relayLocation);
    if (!request) return false;
    request->setHeaders(headers);
    if (body.length() > 0)
        request->setBody(BodyHandle(new ByteBlock{std::string(body.c_str(), size_t(body.length()))}));
    m_reader = m_session->createReader(this, request);
    if (m_reader == nullptr) return false;
    return m_reader->start(request) == 0;
}

void ZandretHttpClient::endTransfer() {
    if (m_reader == nullptr) return;
    m_reader->cancel();
    delete m_reader;
    m_reader = nullptr;
}

void ZandretHttpClient::abortTransfer() {
    // Cancelling joins the reader: from here on only this report can be made.
    endTransfer();
    reportFailure(kTransferAborted);
}

UTF8String ZandretHttpClient::takeBody() {
    UTF8String text(uint64_t(m_received), reinterpret_cast<const char*>(m_buffer.data()));
    m_buffer.clear();
    m_received = 0;
    return text;
}

void ZandretHttpClient::setUserAgent(const UTF8String& text) {
    std::lock_guard<std::mutex> lock(m_userAgentMutex);
    m_userAgent = text;
}

void ZandretHttpClient::response(HttpReader*, const ResponseHandle& response) {
    m_status = response->status();
    const HeaderViewHandle headers = response->headers();
    m_expectedLength = headers ? ContentLengthOf(headers->getById(kHeaderContentLength)) : 0;
    // Cookies are kept and sent back by the HTTP layer's own jar, which every reader shares.
    if (m_status == kHttpNoContent) {
        // No body follows.
        reportSuccess();
        return;
    }
    if (m_status < kHttpOk || m_status >= kHttpBadRequest) reportFailure(kTransferFailed);
}

UTF8String ZandretHttpClient::effectiveUrl() const {
    std::lock_guard<std::mutex> lock(m_effectiveUrlMutex);
    return m_effectiveUrl;
}

// Only a relayed exchange waits: one that is not relayed would never be let go.
bool ZandretHttpClient::deferDelivery() {
    return m_relayLocation && m_session != nullptr && m_session->owner() != nullptr;
}

void ZandretHttpClient::redirected(HttpReader* reader, const URLHandle& finalUrl, bool success) {
    const UTF8String url = finalUrl ? finalUrl->text() : UTF8String();
    {
        std::lock_guard<std::mutex> lock(m_effectiveUrlMutex);
        m_effectiveUrl = url;
    }
    if (!m_relayLocation || !success || url.length() == 0 || m_session == nullptr || reader == nullptr) return;
    if (SessionOwner* owner = m_session->owner())
        owner->redirectRequested(URLComponents::create(m_requestedUrl), finalUrl, reader);
    else
        reader->approveRedirect(true);
}

uint8_t* ZandretHttpClient::writeBuffer(HttpReader*, int64_t pending, int32_t* length) {
    if (m_received + pending > kMaxBodyBytes) {
        reportFailure(kTransferFailed);
        *length = 0;
        return nullptr;
    }
    // One step to the announced length when it is known (and within the bound), else to what
    // this write needs.
    const int64_t needed = m_received + pending;
    if (needed > int64_t(m_buffer.size()))
        m_buffer.resize(size_t(std::max(needed, std::min<int64_t>(m_expectedLength, kMaxBodyBytes))));
    *length = int32_t(pending);
    return m_buffer.data() + m_received;
}

void ZandretHttpClient::dataWritten(HttpReader*, uint8_t*, int32_t length) { m_received += length; }

void ZandretHttpClient::failed(HttpReader*, int32_t) { reportFailure(kTransferFailed); }

void ZandretHttpClient::completed(HttpReader*) { reportSuccess(); }

void ZandretHttpClient::reportSuccess() {
    if (claimReport()) m_owner->onTransferComplete();
}

void ZandretHttpClient::reportFailure(int32_t code) {
    if (claimReport()) m_owner->onTransferFailed(code);
}

// Worker

ZandretNetWorker::ZandretNetWorker(NetworkConfiguration* configuration, const UTF8String& name,
                                   SessionOwner* sessionOwner)
    : m_name(name), m_configuration(configuration) {
    if (m_configuration) m_configuration->addRef();
    m_client.setSessionOwner(sessionOwner);
    kernel::Thread::create(&m_thread);
}

ZandretNetWorker::~ZandretNetWorker() {
    stop();
    while (m_head) {
        AdNetworkRequest* request = m_head;
        m_head = request->next;
        delete request;
    }
    m_tail = nullptr;
    kernel::Thread::destroy(&m_thread);
    if (m_configuration) m_configuration->release();
}

bool ZandretNetWorker::start() {
    CurlHttpReader::initializeForProcess();
    m_started = kernel::Thread::start(&m_thread, kThreadName, &ZandretNetWorker::threadEntry, this);
    return m_started;
}

bool ZandretNetWorker::enqueue(AdNetworkRequest* request) {
    kernel::MutexLocker lock(&m_mutex);
    if (m_stopping) return false;
    request->next = nullptr;
    if (m_tail)
        m_tail->next = request;
    else
        m_head = request;
    m_tail = request;
    if (m_current == nullptr) m_wake.set();
    return true;
}

void ZandretNetWorker::stop() {
    {
        kernel::MutexLocker lock(&m_mutex);
        if (m_stopping.exchange(true)) return;
    }
    // The thread cancels its own transfer when it wakes: cancelling from here would race with it
    // dropping the reader.
    m_wake.set();
    if (m_started) kernel::Thread::join(&m_thread, kernel::kWaitForever);
}

AdNetworkRequest* ZandretNetWorker::currentRequest() {
    kernel::MutexLocker lock(&m_mutex);
    return m_current;
}

void ZandretNetWorker::onTransferComplete() {
    if (m_stopping) return;
    if (AdNetworkRequest* request = currentRequest()) request->onComplete(&m_client);
    m_wake.set();
}

void ZandretNetWorker::onTransferFailed(int32_t) {
    if (m_stopping) return;
    if (AdNetworkRequest* request = currentRequest()) request->onError();
    m_wake.set();
}

void ZandretNetWorker::threadEntry(kernel::Thread*, void* self) { static_cast<ZandretNetWorker*>(self)->loop(); }

void ZandretNetWorker::loop() {
    while (!m_stopping) {
        AdNetworkRequest* request;
        {
            kernel::MutexLocker lock(&m_mutex);
            // Tested under the lock that stop() sets it under: a stop that lands after this sees
            // its wake survive the reset below, one before it leaves the queue unsent.
            if (m_stopping) break;
            request = m_head;
            if (request) {
                m_head = request->next;
                if (m_head == nullptr) m_tail = nullptr;
                m_current = request;
                // A set left by the enqueue that woke the thread would end this request's wait.
                m_wake.reset();
            }
        }
        if (request == nullptr) {
            m_wake.wait(kernel::kWaitForever);
            continue;
        }
        if (request->send(&m_client)) {
            m_wake.wait(request->timeout());
            // A request still open after its time is aborted, and its listener hears of it (a
            // stopping worker passes nothing on): a silent end would leave a resolution waiting
            // for ever. No report reaches the request once the abort has returned.
            m_client.abortTransfer();
        } else {
            m_client.endTransfer();
            if (m_client.claimReport()) request->onError();
        }
        {
            kernel::MutexLocker lock(&m_mutex);
            m_current = nullptr;
        }
        delete request;
    }
}

// Pool

ZandretNetWorkerPool::ZandretNetWorkerPool(NetworkConfiguration* configuration, SessionOwner* sessionOwnerKey)
    : m_configuration(configuration), m_sessionOwnerKey(sessionOwnerKey) {
    if (m_configuration) m_configuration->addRef();
    for (uint32_t i = 0; i < kWorkers; ++i) {
        auto* worker =
            new ZandretNetWorker(configuration, UTF8String::fromCString("ZandretNetWorker"), sessionOwnerKey);
        // A worker whose thread did not start would keep its requests for ever: it is not used.
        if (!worker->start() || !m_workers.appendElement(worker)) delete worker;
    }
}

ZandretNetWorkerPool::~ZandretNetWorkerPool() {
    m_workers.releaseAll();
    if (m_configuration) m_configuration->release();
}

void ZandretNetWorkerPool::dispatch(AdNetworkRequest* request) {
    ZandretNetWorker* worker = nullptr;
    {
        kernel::MutexLocker lock(&m_mutex);
        if (m_workers.count() > 0) {
            m_next = (m_next + 1) % m_workers.count();
            worker = m_workers[m_next];
        }
    }
    if (worker == nullptr || !worker->enqueue(request)) delete request;
}

void ZandretNetWorkerPool::setUserAgent(const UTF8String& text) {
    kernel::MutexLocker lock(&m_mutex);
    for (uint32_t i = 0; i < m_workers.count(); ++i) m_workers[i]->setUserAgent(text);
}

// Tracking records and the shared worker

TrackingUrlRecord::TrackingUrlRecord(AdNetworkWorkerPool* pool, const UTF8String& url, int32_t eventType,
                                     bool appendParameters, bool auxFlag, double time)
    : url(url), time(time), auxFlag(auxFlag), eventType(eventType), appendParameters(appendParameters) {
    std::lock_guard<std::mutex> lock(g_trackingMutex);
    if (g_trackingWorker) return;
    // Pings go through the network session of the pool whose record made the worker.
    auto* worker =
        new ZandretNetWorker(pool ? pool->networkConfiguration() : nullptr, UTF8String::fromCString("TrackingThread"),
                             pool ? pool->sessionOwnerKey() : nullptr);
    worker->addRef();
    g_trackingWorker = worker;
    ++g_trackingWorkersCreated;
    worker->start();
    // A worker the SDK root never released stops at process exit instead of running to the end.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(releaseSharedTrackingWorker); });
}

ZandretNetWorker* acquireSharedTrackingWorker() {
    std::lock_guard<std::mutex> lock(g_trackingMutex);
    if (g_trackingWorker) g_trackingWorker->addRef();
    return g_trackingWorker;
}

void releaseSharedTrackingWorker() {
    ZandretNetWorker* worker;
    {
        std::lock_guard<std::mutex> lock(g_trackingMutex);
        worker = g_trackingWorker;
        g_trackingWorker = nullptr;
    }
    if (worker == nullptr) return;
    worker->stop();
    worker->release();
}

uint32_t sharedTrackingWorkersCreated() {
    std::lock_guard<std::mutex> lock(g_trackingMutex);
    return g_trackingWorkersCreated;
}

}  // namespace mediasdk
