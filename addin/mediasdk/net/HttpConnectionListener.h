#pragma once

#include <cstdint>

#include "mediasdk/net/HttpMessages.h"

namespace mediasdk {

class HttpReader;

// What a reader reports of its exchange, all from the reader's worker thread.
class HttpConnectionListener {
public:
    virtual ~HttpConnectionListener() = default;
    // The exchange begins (the worker is about to send the request).
    virtual void started(HttpReader*) {}
    // How long the reader waits before it asks again for a buffer it was refused.
    virtual void pollInterval(int64_t* intervalNs) { *intervalNs = kDefaultPollIntervalNs; }
    virtual void cancelled(HttpReader*) {}
    // True while data and completion must wait for approveRedirect.
    virtual bool deferDelivery() = 0;
    virtual void response(HttpReader* reader, const ResponseHandle& response) = 0;
    virtual void redirected(HttpReader* reader, const URLHandle& finalUrl, bool success) = 0;
    // A buffer for up to pending bytes (its size in *length), or null / 0 when none is free now.
    virtual uint8_t* writeBuffer(HttpReader* reader, int64_t pending, int32_t* length) = 0;
    virtual void dataWritten(HttpReader* reader, uint8_t* buffer, int32_t length) = 0;
    virtual void failed(HttpReader* reader, int32_t kind) = 0;
    virtual void allDelivered(HttpReader* reader, uint64_t total) = 0;
    virtual void completed(HttpReader* reader) = 0;
    // Ended well by a path other than the normal completion.
    virtual void completedAlternate(HttpReader*) {}
    // The body's length as the peer announced it.
    virtual void contentLength(HttpReader*, int64_t) {}

    static constexpr int64_t kDefaultPollIntervalNs = 10000000;
};

enum HttpFailureKind : int32_t {
    kHttpFailed = 3,
    kHttpRedirectRefused = 12,
    kHttpNotFound = 13,
};

}  // namespace mediasdk
