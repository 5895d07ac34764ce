#include "mediasdk/net/CurlHttpReader.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace mediasdk {

namespace {

constexpr size_t kPauseAbove = 4 << 20;  // bytes held before the transfer is paused
constexpr int kPollMs = 1000;
constexpr int64_t kNanosPerMs = 1000000;
// The codes a limiter's entry ends with.
constexpr int32_t kLimiterEnded = 0;
constexpr int32_t kLimiterFailed = 1;
constexpr int32_t kLimiterCancelled = 4;
constexpr int32_t kLimiterErrorStatus = 13;  // the server answered above the redirect statuses
constexpr long kLastRedirectStatus = 308;
constexpr int kCookieNameField = 5;  // of a Netscape cookie line: domain, flag, path, secure, expiry, name, value

std::mutex g_caMutex;
thread_local const CurlHttpReader* t_running = nullptr;  // the reader whose worker this thread is
std::string g_caFile;
std::atomic<int64_t> g_headerTimeoutMs{CurlHttpReader::kDefaultHeaderTimeoutMs};
std::atomic<int64_t> g_idleTimeoutMs{CurlHttpReader::kDefaultIdleTimeoutMs};

using Clock = std::chrono::steady_clock;

// The cookie store all readers share, with the locks libcurl asks for.
struct SharedCookies {
    std::mutex locks[CURL_LOCK_DATA_LAST];
    CURLSH* share = nullptr;
    SharedCookies() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(
            share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
                static_cast<SharedCookies*>(self)->locks[data].lock();
            });
        curl_share_setopt(
            share, CURLSHOPT_UNLOCKFUNC,
            +[](CURL*, curl_lock_data data, void* self) { static_cast<SharedCookies*>(self)->locks[data].unlock(); });
    }
};

SharedCookies& cookies() {
    static SharedCookies shared;
    return shared;
}

// The shared store's cookies as libcurl lists them (one Netscape line each).
std::vector<std::string> cookieLines(CURL* handle) {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
    for (curl_slist* item = list; item != nullptr; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
    return lines;
}

std::vector<std::string> sharedCookieLines() {
    std::vector<std::string> lines;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return lines;
    curl_easy_setopt(handle, CURLOPT_SHARE, cookies().share);
    lines = cookieLines(handle);
    curl_easy_cleanup(handle);
    return lines;
}

// The name field of a Netscape cookie line.
std::string cookieName(const std::string& line) {
    size_t start = 0;
    for (int field = 0; field < kCookieNameField; ++field) {
        start = line.find('\t', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    return line.substr(start, line.find('\t', start) - start);
}

// What an exchange with cookies of its own received goes to the shared store: new and changed ones.
void storeChangedCookies(CURL* easy, const std::vector<std::string>& seeded) {
    const std::vector<std::string> now = cookieLines(easy);
    CURL* handle = nullptr;
    for (const std::string& line : now) {
        if (std::find(seeded.begin(), seeded.end(), line) != seeded.end()) continue;
        if (handle == nullptr) {
            handle = curl_easy_init();
            if (handle == nullptr) return;
            curl_easy_setopt(handle, CURLOPT_SHARE, cookies().share);
        }
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
    if (handle != nullptr) curl_easy_cleanup(handle);
}

}  // namespace

void CurlHttpReader::initializeForProcess() { cookies(); }

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

struct Exchange {
    CurlHttpReader* reader;
    PendingBytes* pending;
    std::string* headerBlock;
    std::mutex* mutex;
    bool headersDone = false;
    bool paused = false;
    Clock::time_point lastBytes = Clock::now();  // worker thread only, as are libcurl's callbacks
};

}  // namespace

void CurlHttpReader::setCAFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caFile = path;
}

void CurlHttpReader::setTimeouts(int64_t headerMs, int64_t idleMs) {
    g_headerTimeoutMs = headerMs;
    g_idleTimeoutMs = idleMs;
}

HttpReader* CurlHttpReader::create(NetworkSession* session, HttpConnectionListener* listener) {
    return new CurlHttpReader(session, listener);
}

CurlHttpReader::CurlHttpReader(NetworkSession*, HttpConnectionListener* listener) : m_listener(listener) {
    (void)cookies();
}

CurlHttpReader::~CurlHttpReader() {
    cancel();
    if (t_running == this && m_worker.joinable()) m_worker.detach();  // destroyed by its own worker
    if (m_limiter != nullptr) m_limiter->release();
}

void CurlHttpReader::setIOLimiter(net::IOLimiter* limiter) {
    std::lock_guard<std::mutex> lock(m_limiterMutex);
    if (limiter != nullptr) limiter->addRef();
    if (m_limiter != nullptr) m_limiter->release();
    m_limiter = limiter;
}

int32_t CurlHttpReader::start(const RequestHandle& request) {
    if (!request || !request->url() || !request->url()->valid()) return kHttpFailed;
    if (t_running == this) return kHttpFailed;
    cancel();
    m_cancelled = false;
    m_pending.clear();
    m_headerBlock.clear();
    m_defer = m_listener->deferDelivery();
    m_worker = std::thread([this, request] { run(request); });
    return 0;
}

void CurlHttpReader::stop() {
    limiterEnd(kLimiterEnded);
    cancel();
}

void CurlHttpReader::limiterBegin(const kernel::UTF8String& url) {
    std::lock_guard<std::mutex> lock(m_limiterMutex);
    if (m_limiter != nullptr) m_limiterToken = m_limiter->begin(url);
}

void CurlHttpReader::limiterResponse() {
    std::lock_guard<std::mutex> lock(m_limiterMutex);
    if (m_limiter != nullptr && m_limiterToken != 0) m_limiter->response(m_limiterToken);
}

void CurlHttpReader::limiterBytes(uint32_t n) {
    std::lock_guard<std::mutex> lock(m_limiterMutex);
    if (m_limiter != nullptr && m_limiterToken != 0) m_limiter->bytes(m_limiterToken, n);
}

void CurlHttpReader::limiterEnd(int32_t code) {
    std::lock_guard<std::mutex> lock(m_limiterMutex);
    if (m_limiter != nullptr && m_limiterToken != 0) m_limiter->end(m_limiterToken, code);
    m_limiterToken = 0;
}

void CurlHttpReader::cancel() {
    m_cancelled = true;
    m_defer = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_multi != nullptr) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
    // From a listener call the worker ends when that call returns; whoever stops or destroys the
    // reader next joins it.
    if (t_running != this && m_worker.joinable()) m_worker.join();
    limiterEnd(kLimiterCancelled);
}

void CurlHttpReader::approveRedirect(bool approved) {
    if (approved) {
        m_defer = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_multi != nullptr) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
        return;
    }
    limiterEnd(kHttpRedirectRefused);
    m_listener->failed(this, kHttpRedirectRefused);
    cancel();
}

void CurlHttpReader::deliverPending() {
    while (!m_cancelled && !m_defer) {
        int64_t pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending = int64_t(m_pending.size());
        }
        if (pending == 0) return;
        int32_t length = 0;
        uint8_t* buffer = m_listener->writeBuffer(this, pending, &length);
        if (buffer == nullptr || length <= 0) return;  // looked at again after a short wait
        const size_t n = std::min<size_t>(size_t(length), size_t(pending));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::memcpy(buffer, m_pending.data(), n);
            m_pending.consume(n);
        }
        limiterBytes(uint32_t(n));
        m_listener->dataWritten(this, buffer, int32_t(n));
    }
}

void CurlHttpReader::run(RequestHandle request) {
    pthread_setname_np(pthread_self(), "HttpReaderMacNS");
    t_running = this;
    const kernel::UTF8String urlText = request->url()->text();
    limiterBegin(urlText);
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (!m_cancelled) {
            limiterEnd(kLimiterFailed);
            m_listener->failed(this, kHttpFailed);
        }
        return;
    }
    Exchange exchange{this, &m_pending, &m_headerBlock, &m_mutex};
    curl_easy_setopt(easy, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(g_caMutex);
        caFile = g_caFile;
    }
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());

    // The request's headers: the User-Agent replaces the default, cookies and the accepted
    // encodings go to libcurl's own options, everything else is sent as given.
    std::string userAgent = kDefaultUserAgent;
    std::string cookieText;
    curl_slist* lines = nullptr;
    if (HeaderCollection* headers = request->headers()) {
        const kernel::ASCIIString text = headers->serialize();
        const std::string all(text.c_str(), text.length());
        size_t i = 0;
        while (i < all.size()) {
            size_t end = i;
            while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
            const std::string line = all.substr(i, end - i);
            i = end;
            while (i < all.size() && (all[i] == '\r' || all[i] == '\n')) ++i;
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0) continue;
            const std::string name = line.substr(0, colon);
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            const std::string value = line.substr(v);
            if (value.empty()) continue;
            const std::string lower = lowered(name);
            if (lower == "user-agent") {
                userAgent = value;
            } else if (contains(name, "Cookie")) {
                cookieText = value;
            } else if (lower == "accept-encoding") {
                curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, value == "identity" ? "identity" : "");
            } else {
                lines = curl_slist_append(lines, line.c_str());
            }
        }
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    // Stored cookies go with the request's own cookie text unless it names them already; libcurl
    // would send both, so such an exchange keeps its cookies apart and hands them back after.
    std::vector<std::string> seeded;
    if (cookieText.empty()) {
        curl_easy_setopt(easy, CURLOPT_SHARE, cookies().share);
    } else {
        for (const std::string& line : sharedCookieLines())
            if (!contains(cookieText, (cookieName(line) + "=").c_str())) {
                curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
                seeded.push_back(line);
            }
        curl_easy_setopt(easy, CURLOPT_COOKIE, cookieText.c_str());
    }
    if (lines != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    const BodyHandle body = request->body();
    if (body && !body->bytes.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->bytes.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->bytes.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(
        easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
            auto* e = static_cast<Exchange*>(user);
            e->lastBytes = Clock::now();
            const std::string line(data, n);
            if (line.rfind("HTTP/", 0) == 0) {  // a new response of a redirect chain
                e->headerBlock->clear();
                e->headersDone = false;
            }
            if (line == "\r\n" || line == "\n") e->headersDone = true;
            e->headerBlock->append(line);
            return n;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
            auto* e = static_cast<Exchange*>(user);
            e->lastBytes = Clock::now();
            std::lock_guard<std::mutex> lock(*e->mutex);
            if (e->pending->size() > kPauseAbove) {
                e->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            e->pending->append(data, n);
            return n;
        });
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_multi = multi;
    }

    bool responded = false;
    long status = 0;
    // The final response's headers, once: a transfer that failed before any has none to report.
    auto respond = [&] {
        if (responded) return;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 0) return;
        responded = true;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        const std::string finalText = effective != nullptr ? effective : urlText.c_str();
        const URLHandle finalUrl = URLComponents::create(kernel::UTF8String(finalText.size(), finalText.data()));
        HeaderHandle received = HeaderCollection::create(HeaderCollection::kResponse);
        received->parseBlock(m_headerBlock.c_str(), m_headerBlock.size());
        ResponseHandle response = HttpResponse::create(finalUrl, int32_t(status));
        response->setHeaders(received);
        if (status < 200 || status > 399) m_defer = false;
        m_listener->response(this, response);
        limiterResponse();
        m_listener->redirected(this, finalUrl, status >= 200 && status <= 399);
        curl_off_t announced = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0 && status >= 200 && status <= 206) m_listener->contentLength(this, int64_t(announced));
    };

    CURLcode result = CURLE_OK;
    int running = 1;
    const Clock::time_point started = Clock::now();
    const auto headerTimeout = std::chrono::milliseconds(g_headerTimeoutMs.load());
    const auto idleTimeout = std::chrono::milliseconds(g_idleTimeoutMs.load());
    exchange.lastBytes = started;
    bool timedOut = false;
    // The listener offered no buffer: look again after the interval it asks for.
    int64_t retryNs = HttpConnectionListener::kDefaultPollIntervalNs;
    m_listener->pollInterval(&retryNs);
    const int64_t retryMs = std::max<int64_t>(1, retryNs / kNanosPerMs);
    if (!m_cancelled) m_listener->started(this);
    while (!m_cancelled) {
        curl_multi_perform(multi, &running);
        bool hasBody;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hasBody = !m_pending.empty();
        }
        if (hasBody || running == 0) respond();
        deliverPending();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (exchange.paused && m_pending.size() <= kPauseAbove) {
                exchange.paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
        }
        if (running == 0) {
            int left = 0;
            if (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            bool empty;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                empty = m_pending.empty();
            }
            const bool ok = result == CURLE_OK && status >= 200 && status <= 206;
            if (!ok || (empty && !m_defer)) break;
        }
        bool waiting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waiting = !m_pending.empty();
            // A transfer this side paused is not the peer's silence.
            if (exchange.paused) exchange.lastBytes = Clock::now();
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = exchange.headersDone
                                               ? exchange.lastBytes + idleTimeout
                                               : std::min(started + headerTimeout, exchange.lastBytes + idleTimeout);
        if (running != 0 && now >= deadline) {
            timedOut = true;
            break;
        }
        const auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int64_t pollMs = waiting || running == 0 ? retryMs : kPollMs;
        curl_multi_poll(multi, nullptr, 0, int(std::min<int64_t>(pollMs, untilDeadline)), nullptr);
    }
    // Headers that came whole before the peer stopped are still reported.
    if (timedOut && exchange.headersDone && !m_cancelled) respond();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_multi = nullptr;
    }
    curl_off_t downloaded = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_multi_remove_handle(multi, easy);
    if (!cookieText.empty()) storeChangedCookies(easy, seeded);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(lines);
    if (m_cancelled) return;
    if (timedOut) result = CURLE_OPERATION_TIMEDOUT;
    // A header block cut short by the peer's close is no complete response.
    if (result == CURLE_OK && !exchange.headersDone) result = CURLE_PARTIAL_FILE;
    if (result == CURLE_OK && status >= 200 && status <= 206) {
        limiterEnd(kLimiterEnded);
        m_listener->allDelivered(this, uint64_t(downloaded));
        m_listener->completed(this);
    } else {
        limiterEnd(status > kLastRedirectStatus ? kLimiterErrorStatus : kLimiterFailed);
        m_listener->failed(this, kHttpFailed);
    }
}

}  // namespace mediasdk
