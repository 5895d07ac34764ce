#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/HttpConnectionListener.h"
#include "mediasdk/net/NetworkSession.h"

namespace mediasdk {

class SSAINetWorker;

// The one request object of a worker: sends a GET (or a POST with a body) through the network
// session and reports its single end, success or failure, to the worker. The reader calls the
// listener operations on its own thread; `done` keeps a second end from being reported.
class SSAIHttpRequest : public HttpConnectionListener {
public:
    static constexpr int32_t kFailureCode = 13;

    explicit SSAIHttpRequest(SSAINetWorker* owner) : m_owner(owner) {}
    ~SSAIHttpRequest() override;

    // True when the transfer started.
    bool send(const kernel::UTF8String& url, const kernel::UTF8String& body, bool followRedirects);
    // Ends the current transfer and drops the reader: a reader that has not reported its end is
    // cancelled, and nothing is reported after this returns.
    void endTransfer();
    // The player core's key for the session; null takes the default session.
    void setSessionOwner(SessionOwner* owner) { m_sessionOwner = owner; }

    bool done() const { return m_done; }
    int32_t status() const { return m_status; }
    const kernel::UTF8String& url() const { return m_url; }
    const kernel::UTF8String& effectiveUrl() const { return m_effectiveUrl; }
    // The response body of a finished request (read after endTransfer).
    kernel::UTF8String takeBody();

    bool deferDelivery() override { return false; }
    void response(HttpReader* reader, const ResponseHandle& response) override;
    void redirected(HttpReader* reader, const URLHandle& finalUrl, bool success) override;
    uint8_t* writeBuffer(HttpReader* reader, int64_t pending, int32_t* length) override;
    void dataWritten(HttpReader* reader, uint8_t* buffer, int32_t length) override;
    void failed(HttpReader* reader, int32_t kind) override;
    void allDelivered(HttpReader* reader, uint64_t total) override;
    void completed(HttpReader* reader) override;

private:
    bool usesInterceptor() const;
    void reportSuccess();
    void reportFailure();

    SSAINetWorker* m_owner;
    std::vector<uint8_t> m_buffer;
    int64_t m_received = 0;
    int64_t m_expectedLength = 0;
    int32_t m_status = 0;
    NetworkSession* m_session = nullptr;
    SessionOwner* m_sessionOwner = nullptr;
    HttpReader* m_reader = nullptr;
    kernel::StringBuilder m_body;
    kernel::UTF8String m_effectiveUrl;
    kernel::UTF8String m_url;
    std::atomic<bool> m_done{false};
    bool m_followRedirects = false;
};

}  // namespace mediasdk
