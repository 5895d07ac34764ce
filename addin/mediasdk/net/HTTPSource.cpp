#include "mediasdk/net/HTTPSource.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/URLComponents.h"

namespace mediasdk {

namespace {

constexpr int64_t kDefaultWaitNs = 1000000000;
constexpr int32_t kStatusOk = 200;
constexpr int32_t kStatusNoContent = 204;
constexpr int32_t kStatusPartial = 206;
constexpr int32_t kStatusTemporaryRedirect = 307;
constexpr int32_t kStatusRangeNotSatisfiable = 416;
constexpr size_t kRequestDetailBytes = 2048;
constexpr size_t kResponseDetailBytes = 512;
constexpr size_t kHeaderValueBytes = 500;

kernel::ASCIIString ascii(const char* text) { return kernel::ASCIIString::fromCString(text); }
std::string text(const kernel::ASCIIString& s) { return std::string(s.c_str(), size_t(s.length())); }
std::string text(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
kernel::UTF8String utf8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

// The host of an http(s) URL as the request line would name it: from the first "//" (or "\\")
// to the next "/" or "\".
bool namesHost(const std::string& url) {
    size_t start = url.find("//");
    const size_t back = url.find("\\\\");
    if (start == std::string::npos || (back != std::string::npos && back < start)) start = back;
    if (start == std::string::npos) return false;
    start += 2;
    const size_t end = url.find_first_of("/\\", start);
    return (end == std::string::npos ? url.size() : end) > start;
}

int64_t parseInt64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

bool isSuccessStatus(int32_t status) {
    return status == kStatusOk || status == kStatusNoContent || status == kStatusPartial;
}

}  // namespace

void HTTPSource::install() { MediaEngine::setComponentConstructor(kHTTPSource, &HTTPSource::construct); }

MediaComponent* HTTPSource::construct(MediaEngine* engine) { return new HTTPSource(engine); }

HTTPSource::HTTPSource(MediaEngine* engine) : m_queue(new ReceiveQueue(engine->bufferPool())) {}

HTTPSource::~HTTPSource() {
    abort();
    {
        kernel::MutexLocker control(&m_controlMutex);
        stopReader(true);
        m_paused = false;
        finish(kSourceOperationAborted);
        m_destroying = true;
    }
    if (m_ownsSession && m_session != nullptr) m_session->release();
    delete m_queue;
    if (m_current != nullptr) m_current->release();
    if (m_whole != nullptr) m_whole->release();
}

// Reader stops join its worker: callers hold no data mutex here.
void HTTPSource::stopReader(bool release) {
    if (m_reader) m_reader->cancel();
    if (release) m_reader = SharedHandle<HttpReader>();
}

void HTTPSource::recordError(int32_t code) {
    int32_t expected = 0;
    m_error.compare_exchange_strong(expected, code);
}

int32_t HTTPSource::open(const SourceOpenParams& params, NetworkingParams* networking) {
    if (classifyUrlScheme(params.url.c_str()) > 1) return kSourceInvalidParameter;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        m_url = params.url;
        m_wholeFile = params.wholeFile != 0;
        m_acceptGzip = params.acceptGzip != 0;
        m_rangeStart = params.rangeStart;
        m_rangeLength = params.rangeLength;
        m_allowCache = params.allowCache != 0;
        m_sendCookie = params.sendCookie != 0;
        m_timeoutNs = params.timeoutNs;
        m_params = networking;
        m_queue->reset(params.rangeStart);
        m_queue->setWaitNs(std::max(kDefaultWaitNs, params.timeoutNs));
        m_nextPosition = params.rangeStart;
    }
    if (m_session == nullptr) {
        m_session = NetworkSession::acquire(false, m_sessionOwner);
        m_ownsSession = true;
    }
    return sendRequest();
}

int32_t HTTPSource::sendRequest() {
    char detail[kRequestDetailBytes];
    if (!rangeRequested())
        std::snprintf(detail, sizeof detail, "url=%s", m_url.c_str());
    else if (m_rangeLength != INT64_MAX)
        std::snprintf(detail, sizeof detail, "range=[%" PRId64 "..%" PRId64 "], url=%s", m_rangeStart,
                      m_rangeStart + m_rangeLength, m_url.c_str());
    else
        std::snprintf(detail, sizeof detail, "range=[%" PRId64 "..], url=%s", m_rangeStart, m_url.c_str());
    TraceSpan span(m_params, "http.open", detail);

    HeaderHandle headers;
    bool cookieSet = false;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        m_openTimeMs = wallClockMs();
        m_firstByteTimeMs = m_finishTimeMs = 0;
        m_received = 0;
        if (!namesHost(text(m_url))) return kSourceFileNotFound;

        headers =
            m_session != nullptr ? m_session->createHeaders() : HeaderCollection::create(HeaderCollection::kRequest);
        char value[kHeaderValueBytes];
        if (rangeRequested()) {
            if (m_rangeLength == INT64_MAX)
                std::snprintf(value, sizeof value, "bytes=%" PRId64 "-", m_rangeStart);
            else
                std::snprintf(value, sizeof value, "bytes=%" PRId64 "-%" PRId64, m_rangeStart,
                              m_rangeStart + m_rangeLength - 1);
            headers->setById(kHeaderRange, ascii(value));
        } else if (m_acceptGzip) {
            headers->setById(kHeaderAcceptEncoding, ascii("gzip"));
        }
        if (m_session != nullptr) headers->setById(kHeaderUserAgent, m_session->userAgent());
        if (m_params != nullptr && (m_params->useCookieHeaderForAllRequests || m_sendCookie)) {
            const std::string cookie = m_params->cookieHeader();
            if (!cookie.empty()) {
                headers->setById(kHeaderCookie, kernel::ASCIIString(cookie.size(), cookie.data()));
                cookieSet = true;
            }
        }
        if (!m_allowCache) headers->setById(kHeaderCacheControl, ascii("no-cache"));
        if (m_params != nullptr && m_params->keepAlive) headers->setById(kHeaderConnection, ascii("Keep-Alive"));
        std::string traceName;
        std::string traceValue;
        if (m_params != nullptr && m_params->traceHeader(&traceName, &traceValue)) {
            headers->set(kernel::ASCIIString(traceName.size(), traceName.data()),
                         kernel::ASCIIString(traceValue.size(), traceValue.data()));
            m_traceHeaderLine = utf8(traceName + ": " + traceValue);
        }
    }

    {
        kernel::MutexLocker control(&m_controlMutex);
        stopReader(true);
    }

    const URLHandle url = URLComponents::create(m_url);
    if (url && url->valid() && url->host().length() == 0) return kSourceFileNotFound;  // "http://user@/x"
    if (!url || !url->valid() || m_session == nullptr) return kSourceNetworkError;
    RequestHandle request = m_session->createRequest(url, 1, true);
    if (!request) return kSourceNetworkError;
    if (cookieSet) request->setOptionFlag3(false);
    if (MediaEngine* engine = this->engine()) request->setRequestString(engine->requestString());
    request->setHeaders(headers);
    HttpReader* reader = (m_params == nullptr || m_params->forceNativeNetworking)
                             ? m_session->createReader(&m_listener, request)
                             : m_session->createReaderViaOwner(&m_listener, request);
    if (reader == nullptr) return kSourceNetworkError;
    SharedHandle<HttpReader> held(reader);
    {
        kernel::MutexLocker control(&m_controlMutex);
        m_reader = held;
    }
    if (m_observer != nullptr) m_observerToken = m_observer->begin();
    m_error = 0;
    return held->start(request) == 0 ? kSourceSuccess : kSourceNetworkError;
}

void HTTPSource::finish(int32_t code) {
    {
        kernel::MutexLocker lock(&m_dataMutex);
        if (m_finished || m_destroying) return;
        m_finished = true;
        m_finishTimeMs = wallClockMs();
    }
    TraceSpan span(m_params, "http.finished", m_url.c_str());
    bool stop = false;
    bool abortQueue = false;
    bool tellObserver = true;
    bool failed = false;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        const int32_t status = m_httpStatus;
        if (status != 0 && !isSuccessStatus(status)) code = kSourceFileNotFound;
        recordError(code);
        if (m_error == 0) {
            m_done = true;
            m_queue->markEnded();
            if (m_current != nullptr) m_current->release();
            m_current = nullptr;
            tellObserver = !m_seekSilenced;
            m_seekSilenced = false;
        } else if (!m_done) {
            stop = true;
            failed = true;
            abortQueue = !m_paused;
        }
    }
    if (stop) stopReader(false);
    if (abortQueue) m_queue->setAborted(true);
    m_progress.set();
    if (tellObserver && m_observer != nullptr && m_observerToken != 0) {
        if (failed)
            m_observer->failed(m_observerToken);
        else
            m_observer->succeeded(m_observerToken);
        m_observerToken = 0;
    }
}

void HTTPSource::onResponse(HttpReader*, const ResponseHandle& response) {
    const int32_t status = response->status();
    m_httpStatus = status;
    const HeaderViewHandle headers = response->headers();
    auto header = [&headers](int32_t id) { return headers ? text(headers->getById(id)) : std::string(); };
    const std::string contentLengthText = header(kHeaderContentLength);
    const int64_t contentLength = parseInt64(contentLengthText);
    const std::string contentEncoding = header(kHeaderContentEncoding);
    const std::string setCookie = header(kHeaderSetCookie);
    const std::string lastModified = header(kHeaderLastModified);
    const std::string date = header(kHeaderDate);
    const int32_t age = int32_t(parseInt64(header(kHeaderAge)));
    const std::string etag = header(kHeaderETag);
    const std::string contentType = header(kHeaderContentType);
    const std::string contentRange = header(kHeaderContentRange);
    const std::string acceptRanges = header(kHeaderAcceptRanges);
    char detail[kResponseDetailBytes];
    std::snprintf(detail, sizeof detail, "code=%d, mime=%s, range=%s, length=%lld, acceptRanges=%s", status,
                  contentType.c_str(), contentRange.c_str(), static_cast<long long>(contentLength),
                  acceptRanges.c_str());
    TraceSpan span(m_params, "http.response", detail);

    if ((!rangeRequested() && status == kStatusPartial) || (rangeRequested() && status == kStatusOk)) {
        finish(kSourceRangeError);
        return;
    }
    if (status == 301 || status == 302 || status == 303 || status == 308) return;
    if (status == kStatusTemporaryRedirect) {
        m_temporaryRedirect = true;
        return;
    }
    {
        kernel::MutexLocker lock(&m_dataMutex);
        m_expectedLength = m_fileSize = contentLength;
        m_responseStart = m_rangeStart;
        if (status == kStatusPartial) {
            const size_t slash = contentRange.rfind('/');
            if (slash != std::string::npos) m_fileSize = parseInt64(contentRange.substr(slash + 1));
            if (contentRange.size() > 6) m_responseStart = parseInt64(contentRange.substr(6));
        }
        // Bytes still unread from before a resume count as not yet delivered.
        m_delivered = m_queue->readPosition() - m_responseStart;
        // nginx and others send no Accept-Ranges with a 206: the partial answer itself shows it.
        m_acceptRanges = acceptRanges == "bytes" || status == kStatusPartial;
        m_gzip = contentEncoding == "gzip";
        m_lastModified = utf8(lastModified);
        m_entityTag = utf8(etag);
        m_date = utf8(date);
        m_age = age;
    }
    if (m_params != nullptr && m_params->readSetCookieHeader && !setCookie.empty())
        m_params->setCookieHeader(setCookie, true);
    if (status == kStatusRangeNotSatisfiable) {
        {
            kernel::MutexLocker lock(&m_dataMutex);
            m_finished = false;
        }
        finish(kSourceSuccess);
    }
}

uint8_t* HTTPSource::writeBuffer(int64_t pending, int32_t* length) {
    *length = 0;
    // An error page's body is no part of the resource.
    if (!isSuccessStatus(m_httpStatus) || m_error != 0) return nullptr;
    const int32_t size = int32_t(std::min<int64_t>(pending, INT32_MAX));
    kernel::MutexLocker lock(&m_dataMutex);
    if (!m_wholeFile) {
        if (m_current != nullptr && m_writeOffset < m_current->capacity()) {
            *length = std::min(size, m_current->capacity() - m_writeOffset);
            return m_current->data() + m_writeOffset;
        }
        MediaBuffer* fresh = m_queue->takeFreeBuffer();
        if (fresh == nullptr) return nullptr;
        if (m_current != nullptr) m_current->release();
        m_current = fresh;
        m_writeOffset = 0;
        *length = std::min(size, fresh->capacity());
        return fresh->data();
    }
    const int64_t capacity = m_whole != nullptr ? m_whole->capacity() : 0;
    const int64_t needed = int64_t(m_writeOffset) + size;
    if (needed > capacity) {
        // Past the hand-over, or a size the block cannot have (a Content-Length beyond the
        // 32-bit block, memory exhausted): the transfer fails rather than lose data.
        const int64_t grown = std::max({capacity << m_growthShift, needed, m_expectedLength});
        MediaBuffer* block = (m_delivered != 0 || grown > INT32_MAX) ? nullptr : MediaBuffer::create(int32_t(grown));
        if (block == nullptr) {
            recordError(kSourceOverflow);
            finish(kSourceOverflow);
            return nullptr;
        }
        if (m_whole != nullptr) {
            if (m_copyOnGrow && m_writeOffset > 0) std::memcpy(block->data(), m_whole->data(), size_t(m_writeOffset));
            m_whole->release();
        }
        m_whole = block;
    }
    *length = std::min(size, m_whole->capacity() - m_writeOffset);
    return m_whole->data() + m_writeOffset;
}

void HTTPSource::dataWritten(uint8_t* data, int32_t length) {
    if (length <= 0) return;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        if (!m_wholeFile && m_current != nullptr) {
            if (MediaBuffer* view = MediaBuffer::createView(m_current, data, length)) m_queue->push(view);
        }
        m_nextPosition += length;
        m_writeOffset += length;
        m_received += length;
        if (m_firstByteTimeMs == 0) m_firstByteTimeMs = wallClockMs();
    }
    if (m_observer != nullptr && m_observerToken != 0) m_observer->bytes(m_observerToken, uint32_t(length));
    m_progress.set();
}

// The sink is called with no lock held: a sink may seek this source, and a seek joins the reader's
// worker, which takes the data mutex to write what it received.
ByteSink* HTTPSource::noteDelivery() {
    kernel::MutexLocker lock(&m_dataMutex);
    m_delivered = m_queue->readPosition() - m_responseStart;
    return m_sink;
}

int32_t HTTPSource::read(int32_t n) {
    if (m_error != 0) return m_error;
    if (n <= 0 || m_wholeFile || m_sink == nullptr) return kSourceInvalidOperation;
    if (m_paused && !m_done && m_queue->unreadBytes() < n) resume();
    bool timedOut = false;
    MediaBuffer* buffer = m_queue->read(n, &timedOut);
    const bool shortRead = buffer == nullptr || buffer->length() < n;
    if ((!m_done && shortRead) || m_error != 0) {
        if (!m_done && timedOut) {
            // The bytes that came before the stall have left the queue: hand them on, or the
            // consumer's stream would have a hole where they were.
            if (m_error == 0 && buffer != nullptr && buffer->length() != 0) {
                if (ByteSink* sink = noteDelivery()) sink->deliver(buffer);
            }
            recordError(kSourceHttpTimeOut);
        }
        if (buffer != nullptr) buffer->release();
        return m_error;
    }
    if (buffer == nullptr) return kSourceInvalidOperation;
    int32_t result = kSourceSuccess;
    if (ByteSink* sink = noteDelivery())
        sink->deliver(buffer);
    else
        result = kSourceInvalidOperation;
    buffer->release();
    kernel::MutexLocker lock(&m_dataMutex);
    if (result == kSourceSuccess && m_done && m_queue->drained()) {
        result = kSourceEOF;
        if (m_expectedLength == 0) m_expectedLength = m_received;
    }
    return result;
}

int32_t HTTPSource::requestWholeFile() {
    TraceSpan span(m_params, "http.requestWholeFile", m_url.c_str());
    if (m_sink == nullptr) return kSourceWaitingForInit;
    if (m_error != 0) return m_error;
    if (!m_wholeFile) return kSourceInvalidOperation;
    const int64_t limit = m_timeoutNs != 0 ? m_timeoutNs / 1000000 * 1000000 : kWholeFileWaitNs;
    m_progress.reset();
    while (m_error == 0 && !m_done && !m_aborted) {
        if (!m_progress.wait(limit)) {
            abort();
            return kSourceHttpTimeOut;
        }
        m_progress.reset();
    }
    int32_t handOver = kSourceSuccess;
    if (!m_aborted) {
        MediaBuffer* whole = nullptr;
        ByteSink* sink = nullptr;
        {
            kernel::MutexLocker lock(&m_dataMutex);
            if (m_writeOffset != 0 && m_whole != nullptr) {
                if (m_expectedLength == 0) m_expectedLength = m_writeOffset;
                m_delivered = m_writeOffset;
                m_whole->setLength(std::min(m_whole->capacity(), m_writeOffset));
                whole = m_whole;
                m_whole = nullptr;
                sink = m_sink;
            }
        }
        if (whole != nullptr) {
            if (sink != nullptr)
                sink->deliver(whole);
            else
                handOver = kSourceWaitingForInit;
            whole->release();
        }
    }
    if (m_done) return handOver;
    return m_error;
}

bool HTTPSource::seek(int64_t position) {
    int64_t fileSize;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        fileSize = m_fileSize;
    }
    char detail[kRequestDetailBytes];
    std::snprintf(detail, sizeof detail, "pos=%" PRId64 ", fileSize=%" PRId64 ", url=%s", position, fileSize,
                  m_url.c_str());
    TraceSpan span(m_params, "http.seek", detail);
    if (m_queue->seekTo(position)) {
        kernel::MutexLocker lock(&m_dataMutex);
        m_delivered = position - m_responseStart;
        return true;
    }
    if (!m_acceptRanges) return false;
    if (fileSize != 0 && position > fileSize) {
        {
            kernel::MutexLocker lock(&m_dataMutex);
            m_finished = false;
        }
        finish(kSourceSuccess);
        return false;
    }
    {
        kernel::MutexLocker control(&m_controlMutex);
        stopReader(true);
    }
    {
        kernel::MutexLocker lock(&m_dataMutex);
        m_seekRestart = true;
        m_seekSilenced = true;
        m_done = false;
        m_paused = false;
        m_finished = false;
        if (m_current != nullptr) m_current->release();
        m_current = nullptr;
        m_queue->reset(position);
        m_rangeLength = INT64_MAX;
        m_rangeStart = m_nextPosition = position;
    }
    (void)sendRequest();
    return true;
}

bool HTTPSource::pause(bool force) {
    if (m_paused) return true;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        if (m_done || m_error != 0 || m_wholeFile || !m_acceptRanges || !m_reader) return false;
        if (!force && m_expectedLength - m_received <= kPauseThreshold) return false;
    }
    TraceSpan span(m_params, "http.pause", m_url.c_str());
    {
        kernel::MutexLocker control(&m_controlMutex);
        stopReader(true);
    }
    kernel::MutexLocker lock(&m_dataMutex);
    m_paused = true;
    m_queue->setAborted(false);
    m_error = 0;
    return true;
}

void HTTPSource::resume() {
    if (!m_paused || m_queue->unreadBytes() > kPauseThreshold) return;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        TraceSpan span(m_params, "http.resume", m_url.c_str());
        if (m_rangeLength != INT64_MAX) m_rangeLength = m_rangeStart + m_rangeLength - m_nextPosition;
        m_rangeStart = m_nextPosition;
        m_paused = false;
        m_finished = false;
    }
    (void)sendRequest();
}

void HTTPSource::abort() {
    if (m_aborted) return;
    {
        kernel::MutexLocker control(&m_controlMutex);
        m_error = kSourceOperationAborted;
        m_aborted = true;
        m_paused = false;
        if (m_reader) {
            if (!m_done) {
                TraceSpan span(m_params, "http.abort", m_url.c_str());
                stopReader(false);
            }
            if (SessionOwner* owner = m_session != nullptr ? m_session->owner() : nullptr)
                owner->dropReader(m_reader.get());
        }
    }
    m_queue->setAborted(true);
    m_progress.set();
}

void HTTPSource::setEffectiveUrl(const char* url, bool ok) {
    if (url != nullptr) {
        kernel::MutexLocker lock(&m_dataMutex);
        m_effectiveUrl = m_temporaryRedirect ? m_url : kernel::UTF8String(std::strlen(url), url);
    }
    if (url == nullptr || !ok || m_session == nullptr || !m_reader) return;
    if (SessionOwner* owner = m_session->owner())
        owner->redirectRequested(URLComponents::create(m_url),
                                 URLComponents::create(kernel::UTF8String(std::strlen(url), url)), m_reader.get());
    else
        m_reader->approveRedirect(true);
}

int64_t HTTPSource::raiseExpectedLength(int64_t length) {
    kernel::MutexLocker lock(&m_dataMutex);
    const int64_t old = m_expectedLength;
    m_expectedLength = std::max(m_expectedLength, length);
    return old;
}

int32_t HTTPSource::fileSize(int64_t* size) {
    kernel::MutexLocker lock(&m_dataMutex);
    if (m_fileSize == 0) return kSourceSizeUnknown;
    *size = m_fileSize;
    return kSourceSuccess;
}

int32_t HTTPSource::position(int64_t* position) {
    kernel::MutexLocker lock(&m_dataMutex);
    *position = m_responseStart + m_delivered;
    return kSourceSuccess;
}

int64_t HTTPSource::bufferedEnd() { return m_queue->bufferedEnd(); }

int32_t HTTPSource::transferDurationMs() {
    kernel::MutexLocker lock(&m_dataMutex);
    if (m_finishTimeMs == 0) return 0;
    const int32_t d = int32_t(m_finishTimeMs - m_firstByteTimeMs);
    return d == 0 ? 1 : d;
}

int32_t HTTPSource::firstByteDelayMs() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_firstByteTimeMs == 0 ? 0 : int32_t(m_firstByteTimeMs - m_openTimeMs);
}

kernel::UTF8String HTTPSource::effectiveUrl() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_effectiveUrl;
}
kernel::UTF8String HTTPSource::lastModified() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_lastModified;
}
kernel::UTF8String HTTPSource::entityTag() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_entityTag;
}
void HTTPSource::setEntityTag(const kernel::UTF8String& tag) {
    kernel::MutexLocker lock(&m_dataMutex);
    m_entityTag = tag;
}
kernel::UTF8String HTTPSource::date() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_date;
}
int32_t HTTPSource::age() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_age;
}
kernel::UTF8String HTTPSource::traceHeaderLine() {
    kernel::MutexLocker lock(&m_dataMutex);
    return m_traceHeaderLine;
}

void HTTPSource::setNetworkSession(NetworkSession* session) {
    if (m_session != nullptr && m_ownsSession) m_session->release();
    m_session = session;
    m_ownsSession = false;
}

void HTTPSource::setSink(ByteSink* sink, void* arg) {
    ByteSink* old = nullptr;
    {
        kernel::MutexLocker lock(&m_dataMutex);
        old = m_sink;
        m_sink = sink;
        m_sinkArg = arg;
    }
    if (old != nullptr) old->connected(nullptr, arg);
    if (sink != nullptr) sink->connected(this, arg);
}

void HTTPSource::clearSink(ByteSink* sink) {
    kernel::MutexLocker lock(&m_dataMutex);
    if (m_sink == sink) m_sink = nullptr;
}

void HTTPSource::setTransferObserver(TransferObserver* observer) { m_observer = observer; }

bool HTTPSource::Listener::deferDelivery() {
    NetworkSession* session = m_source->m_session;
    return session != nullptr && session->owner() != nullptr;
}

void HTTPSource::Listener::response(HttpReader* reader, const ResponseHandle& response) {
    m_source->onResponse(reader, response);
}

void HTTPSource::Listener::redirected(HttpReader*, const URLHandle& finalUrl, bool success) {
    if (!finalUrl) return;
    const kernel::UTF8String url = finalUrl->text();
    m_source->setEffectiveUrl(url.c_str(), success);
}

uint8_t* HTTPSource::Listener::writeBuffer(HttpReader*, int64_t pending, int32_t* length) {
    return m_source->writeBuffer(pending, length);
}

void HTTPSource::Listener::dataWritten(HttpReader*, uint8_t* buffer, int32_t length) {
    m_source->dataWritten(buffer, length);
}

void HTTPSource::Listener::failed(HttpReader*, int32_t kind) {
    m_source->finish(kind == kHttpRedirectRefused ? kSourceSecurityError
                     : kind == kHttpNotFound      ? kSourceFileNotFound
                                                  : kSourceNetworkError);
}

void HTTPSource::Listener::allDelivered(HttpReader*, uint64_t) {
    HTTPSource* s = m_source;
    bool mismatch;
    {
        kernel::MutexLocker lock(&s->m_dataMutex);
        mismatch = !s->m_gzip && s->m_expectedLength != 0 && s->m_expectedLength != s->m_received;
    }
    s->finish(mismatch ? kSourceContentLengthMismatch : kSourceSuccess);
}

void HTTPSource::Listener::completed(HttpReader*) { m_source->finish(kSourceSuccess); }

void HTTPSource::Listener::started(HttpReader*) {
    HTTPSource* s = m_source;
    kernel::MutexLocker lock(&s->m_dataMutex);
    if (!s->m_seekRestart && s->m_sink != nullptr) s->m_sink->streamRestarted();
    s->m_seekRestart = false;
}

void HTTPSource::Listener::pollInterval(int64_t* intervalNs) { *intervalNs = kPollIntervalNs; }

void HTTPSource::Listener::cancelled(HttpReader*) { m_source->finish(kSourceOperationAborted); }

void HTTPSource::Listener::completedAlternate(HttpReader*) { m_source->finish(kSourceSuccess); }

void HTTPSource::Listener::contentLength(HttpReader*, int64_t length) { m_source->raiseExpectedLength(length); }

}  // namespace mediasdk
