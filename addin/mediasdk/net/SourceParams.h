#pragma once

#include <cstdint>
#include <string>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// Engine result codes of the byte sources.
enum SourceResult : int32_t {
    kSourceSuccess = 0,
    kSourceEOF = 2,
    kSourceFileNotFound = 5,
    kSourceNotImplemented = 10,
    kSourceSizeUnknown = 13,
    kSourceWaitingForInit = 17,
    kSourceInvalidParameter = 18,
    kSourceInvalidOperation = 19,
    kSourceRangeError = 24,
    kSourceNetworkError = 33,
    kSourceOverflow = 34,
    kSourceOperationAborted = 40,
    kSourceHttpTimeOut = 43,
    kSourceContentLengthMismatch = 52,
    kSourceSecurityError = 82,
};

// What a byte source is opened for.
struct SourceOpenParams {
    kernel::UTF8String url;
    uint8_t wholeFile = 1;
    uint8_t acceptGzip = 1;
    int64_t rangeStart = 0;
    int64_t rangeLength = INT64_MAX;
    uint8_t allowCache = 1;
    uint8_t sendCookie = 0;
    int64_t timeoutNs = 0;
};

// Receives named, timed spans of network work.
class EventTracer {
public:
    virtual ~EventTracer() = default;
    virtual void* begin(const char* name, const char* detail, int64_t* startNs) = 0;
    virtual void end(void* token, int64_t* durationNs) = 0;
};

// Told about every transfer a source makes.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual int64_t begin() = 0;
    virtual void bytes(int64_t token, uint32_t n) = 0;
    virtual void succeeded(int64_t token) = 0;
    virtual void failed(int64_t token) = 0;
};

using CustomHeaders = kernel::HashTable<kernel::UTF8String, kernel::Array<kernel::UTF8String>*>;

// The caller's networking parameters, shared by the sources it opens.
struct NetworkingParams {
    bool useCookieHeaderForAllRequests = false;
    bool forceNativeNetworking = false;
    bool readSetCookieHeader = false;
    bool keepAlive = false;
    EventTracer* tracer = nullptr;
    CustomHeaders* customHeaders = nullptr;  // name to values; owned by the caller

    std::string cookieHeader();
    // The cookie header becomes the text; with merge, a current header keeps its other pairs and
    // each pair of the text replaces the pair of its name or is appended.
    void setCookieHeader(const std::string& text, bool merge = false);
    // The tracing header a request carries: "X-MoneyTrace" built from its custom values and the
    // wall clock, else the first "X-ID" value; false when the custom headers hold neither.
    bool traceHeader(std::string* name, std::string* value);

private:
    kernel::Mutex m_cookieMutex;
    std::string m_cookieHeader;
};

// A span on the parameters' tracer (none without parameters or tracer), ended at destruction.
class TraceSpan {
public:
    TraceSpan(NetworkingParams* params, const char* name, const char* detail);
    ~TraceSpan();
    TraceSpan(const TraceSpan&) = delete;
    TraceSpan& operator=(const TraceSpan&) = delete;

private:
    EventTracer* m_tracer = nullptr;
    void* m_token = nullptr;
    int64_t m_startNs = 0;
};

int64_t monotonicNowNs();
uint32_t wallClockMs();

}  // namespace mediasdk
