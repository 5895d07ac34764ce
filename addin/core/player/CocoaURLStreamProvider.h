#pragma once
// CocoaURLStreamProvider: the URL stream back end of script loads (Loader, URLLoader, Sound). Its
// request adapter ZV_PlayerURLAdapter turns what the transfer reports into messages (response,
// data, finished, failed) that the provider runs on the player's thread, inside Step:
//   - http:, https: go through HttpFetch, which the player's thread steps: the adapter is already
//     on that thread and runs each message at once;
//   - file: URLs (and local paths) are read on the adapter's reader thread "URLFileReader", which
//     posts the file's bytes as counted data messages to the provider's queue and waits while more
//     than kMaxDataInFlight of them are pending, so a large file never piles up in memory.
// The owner reads the outcome through the same getters as HttpFetch's. A failed load keeps its
// reason (failureText) for the error event and the program's error output.
//
// Threads and locks: the queue and its in-flight count live under one monitor; the reader touches
// nothing else of the provider. The destructor stops and joins the reader.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Monitor.h"
#include "core/player/HttpFetch.h"

class CocoaURLStreamProvider;

// What a load's answer says before its body: for HTTP the final status, the expected length and
// the header fields; other responses (a file's) carry nothing the provider uses.
struct URLResponse {
    bool http = false;
    std::string url;
    int32_t statusCode = 0;
    int64_t expectedContentLength = -1;
    std::vector<std::pair<std::string, std::string>> headerFields;
};

// One message to the player's thread. Released once, after its single Execute.
class NetworkASyncMessageImpl {
public:
    virtual void Execute(CocoaURLStreamProvider* target) = 0;
    void Release() { delete this; }
    virtual ~NetworkASyncMessageImpl() = default;

    NetworkASyncMessageImpl* m_next = nullptr;
};

class URLResponseMessage : public NetworkASyncMessageImpl {
public:
    explicit URLResponseMessage(std::shared_ptr<const URLResponse> response) : m_response(std::move(response)) {}
    void Execute(CocoaURLStreamProvider* target) override;

private:
    std::shared_ptr<const URLResponse> m_response;
};

class URLDataMessage : public NetworkASyncMessageImpl {
public:
    URLDataMessage(std::shared_ptr<const std::vector<uint8_t>> data, bool counted)
        : m_data(std::move(data)), m_counted(counted) {}
    void Execute(CocoaURLStreamProvider* target) override;
    const std::vector<uint8_t>& data() const { return *m_data; }
    // Posted from another thread than the player's and counted as in flight.
    bool counted() const { return m_counted; }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_data;
    bool m_counted;
};

class URLFinishedMessage : public NetworkASyncMessageImpl {
public:
    void Execute(CocoaURLStreamProvider* target) override;
};

class URLFailedMessage : public NetworkASyncMessageImpl {
public:
    URLFailedMessage(int32_t errorCode, std::string reason) : m_errorCode(errorCode), m_reason(std::move(reason)) {}
    void Execute(CocoaURLStreamProvider* target) override;
    int32_t errorCode() const { return m_errorCode; }
    const std::string& reason() const { return m_reason; }

private:
    int32_t m_errorCode;
    std::string m_reason;
};

class CocoaURLStreamProvider {
public:
    using Failure = HttpFetch::Failure;
    // Data messages the reader may have pending before it waits.
    static constexpr int32_t kMaxDataInFlight = 3;
    static constexpr size_t kFileChunkBytes = 64 * 1024;

    struct QueueState {
        int32_t dataInFlight = 0;
        NetworkASyncMessageImpl* head = nullptr;
        NetworkASyncMessageImpl* tail = nullptr;
        bool stopping = false;
    };

    CocoaURLStreamProvider(std::string url, int32_t stallSeconds, int64_t maxBytes);
    ~CocoaURLStreamProvider();
    CocoaURLStreamProvider(const CocoaURLStreamProvider&) = delete;
    CocoaURLStreamProvider& operator=(const CocoaURLStreamProvider&) = delete;

    // Before Start, as HttpFetch's (a file load sends neither).
    void SetPost(std::string body, std::string headerLines);
    void SetHeaderLines(std::string headerLines);
    // False when the load could not begin (no scheme this back end loads); the reason is kept.
    bool Start();
    // Runs the messages that arrived; with waitMs > 0 first waits up to that long for one.
    void Step(int32_t waitMs);

    bool opened() const { return m_opened; }
    bool done() const { return m_done; }
    Failure failure() const { return m_failure; }
    int32_t status() const { return m_status; }
    int64_t declaredLength() const { return m_declared; }
    const std::string& url() const { return m_url; }
    const std::string& responseUrl() const { return m_responseUrl; }
    bool redirected() const { return m_redirected; }
    const std::string& responseHeaders() const { return m_responseHeaders; }
    std::vector<uint8_t> TakeData();
    // Why the load failed ("cannot open /x/y.png: No such file or directory"); empty otherwise.
    const std::string& failureText() const { return m_failureText; }
    // Whether the load reads (or failed to read) a local file.
    bool local() const { return !m_path.empty(); }

    // The messages' handlers, on the player's thread.
    void OnResponse(const std::string& url, int32_t statusCode, int64_t expectedLength,
                    const std::vector<std::pair<std::string, std::string>>& headerFields);
    void OnData(const URLDataMessage& message);
    void OnFinished();
    void OnFailed(const URLFailedMessage& message);

    // The adapter's side: a message from the player's thread runs at once, one from another
    // thread joins the queue (a counted data message waits while too many are pending). False
    // when the provider is going and the message was dropped.
    bool Post(NetworkASyncMessageImpl* message, bool onPlayerThread);

private:
    class ZV_PlayerURLAdapter;
    void RunQueued();
    void Fail(Failure failure, const std::string& reason);

    std::string m_url;
    std::string m_path;
    int32_t m_stallSeconds;
    int64_t m_maxBytes;
    bool m_post = false;
    std::string m_body;
    std::string m_headerLines;
    bool m_started = false;
    std::unique_ptr<HttpFetch> m_fetch;
    std::unique_ptr<ZV_PlayerURLAdapter> m_adapter;

    Monitor<QueueState> m_queue;
    std::thread m_reader;

    std::string m_responseUrl;
    bool m_redirected = false;
    std::string m_responseHeaders;
    bool m_opened = false;
    bool m_done = false;
    Failure m_failure = Failure::kNone;
    std::string m_failureText;
    int32_t m_status = -1;
    int64_t m_declared = -1;
    int64_t m_received = 0;
    std::vector<uint8_t> m_data;
};
