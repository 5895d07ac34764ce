#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mediasdk/net/HttpConnectionListener.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/PendingBytes.h"

namespace mediasdk {

// One HTTP exchange on libcurl, run and reported by the worker thread "HttpReaderMacNS". TLS
// peers and host names are always verified; redirects are followed and the final URL reported;
// compressed bodies are decoded by libcurl; cookies live in one store shared by all readers.
class CurlHttpReader : public HttpReader {
public:
    static constexpr const char* kDefaultUserAgent = "Velnor Zorvel Player ";

    CurlHttpReader(NetworkSession* session, HttpConnectionListener* listener);
    ~CurlHttpReader() override;

    // 0 started, 3 not (no request, no URL).
    int32_t start(const RequestHandle& request) override;
    // Ends the limiter's entry as a normal end (0), then cancels.
    void stop();
    // Ends a running exchange at once, joins the worker and ends the limiter's entry (4).
    void cancel() override;
    // Takes a reference to the limiter the next exchanges report to.
    void setIOLimiter(net::IOLimiter* limiter) override;
    int32_t readerQuery() const { return 1; }
    void approveRedirect(bool approved) override;

    // A peer that stops fails the exchange (kind 3): the final response's header block must be
    // whole this long after the start, and a running transfer must bring bytes at least this often.
    static constexpr int64_t kDefaultHeaderTimeoutMs = 30000;
    static constexpr int64_t kDefaultIdleTimeoutMs = 30000;

    // The certificate authorities to trust instead of the system store (tests set their own).
    static void setCAFile(const std::string& path);
    // For exchanges started from now on; tests set short ones.
    static void setTimeouts(int64_t headerMs, int64_t idleMs);
    // The factory the sessions use.
    static HttpReader* create(NetworkSession* session, HttpConnectionListener* listener);
    // Sets libcurl and its TLS library up on the calling thread, once per process. A worker
    // thread that did it first would keep that library's per-thread state past its own end, so
    // owners of worker threads call this before starting them.
    static void initializeForProcess();

private:
    void run(RequestHandle request);
    void deliverPending();
    // The limiter's entry of the running exchange, reported only while there is one.
    void limiterBegin(const kernel::UTF8String& url);
    void limiterResponse();
    void limiterBytes(uint32_t n);
    void limiterEnd(int32_t code);

    HttpConnectionListener* m_listener;
    std::mutex m_limiterMutex;  // guards the limiter and its token; taken alone
    net::IOLimiter* m_limiter = nullptr;
    uint64_t m_limiterToken = 0;
    std::thread m_worker;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_defer{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    void* m_multi = nullptr;  // guarded by m_mutex for the wake-up of a cancel
    PendingBytes m_pending;
    std::string m_headerBlock;
};

}  // namespace mediasdk
