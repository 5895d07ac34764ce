#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/HttpConnectionListener.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/ReceiveQueue.h"

namespace mediasdk {

class MediaEngine;

// The byte source of one HTTP or HTTPS resource: builds the request (range, gzip, cache, cookie,
// keep-alive and trace headers), receives the platform reader's data into 1 MiB pool buffers
// (or one growing block in whole-file mode) and serves reads, seeks, pause and resume.
//
// Threads: the reader's worker calls the listener; a consumer calls read, seek,
// requestWholeFile, pause and resume; abort and destruction may come from a third. Lock order:
// the control mutex before the data mutex before the queue's mutex; listener calls take only
// the data mutex, so a stop that joins the worker never waits on itself.
class HTTPSource : public ByteSource {
public:
    static constexpr int64_t kPauseThreshold = 0x200000;
    static constexpr int64_t kWholeFileWaitNs = 20000000000LL;
    static constexpr int64_t kPollIntervalNs = 10000000;

    // Sets the engine factory's constructor of the type.
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    explicit HTTPSource(MediaEngine* engine);
    ~HTTPSource() override;

    int32_t open(const SourceOpenParams& params, NetworkingParams* networking) override;
    int64_t bufferedEnd() override;
    int32_t transferDurationMs() override;
    int32_t firstByteDelayMs() override;
    kernel::UTF8String effectiveUrl() override;
    kernel::UTF8String lastModified() override;
    kernel::UTF8String entityTag() override;
    void setEntityTag(const kernel::UTF8String& tag) override;
    void setNetworkSession(NetworkSession* session) override;
    void setSessionOwner(SessionOwner* owner) override { m_sessionOwner = owner; }
    bool pause(bool force) override;
    void resume() override;
    kernel::UTF8String traceHeaderLine() override;
    void setTransferObserver(TransferObserver* observer) override;

    virtual void abort();
    void close() override { abort(); }
    void clearSink(ByteSink* sink) override;
    void setSink(ByteSink* sink, void* arg) override;
    int32_t read(int32_t n) override;
    int32_t requestWholeFile() override;
    int32_t fileSize(int64_t* size) override;
    int32_t position(int64_t* position) override;
    bool seek(int64_t position) override;
    bool isSeekable() override { return m_acceptRanges; }
    virtual void setEffectiveUrl(const char* url, bool ok);
    virtual int64_t raiseExpectedLength(int64_t length);
    virtual kernel::UTF8String date();
    virtual int32_t age();

    int32_t httpStatus() const { return m_httpStatus; }

private:
    // What the reader's worker reports, forwarded to the source.
    class Listener : public HttpConnectionListener {
    public:
        explicit Listener(HTTPSource* source) : m_source(source) {}
        void started(HttpReader* reader) override;
        void pollInterval(int64_t* intervalNs) override;
        void cancelled(HttpReader* reader) override;
        void completedAlternate(HttpReader* reader) override;
        void contentLength(HttpReader* reader, int64_t length) override;
        bool deferDelivery() override;
        void response(HttpReader* reader, const ResponseHandle& response) override;
        void redirected(HttpReader* reader, const URLHandle& finalUrl, bool success) override;
        uint8_t* writeBuffer(HttpReader* reader, int64_t pending, int32_t* length) override;
        void dataWritten(HttpReader* reader, uint8_t* buffer, int32_t length) override;
        void failed(HttpReader* reader, int32_t kind) override;
        void allDelivered(HttpReader* reader, uint64_t total) override;
        void completed(HttpReader* reader) override;

    private:
        HTTPSource* m_source;
    };

    int32_t sendRequest();
    void finish(int32_t code);
    void stopReader(bool release);
    void onResponse(HttpReader* reader, const ResponseHandle& response);
    uint8_t* writeBuffer(int64_t pending, int32_t* length);
    void dataWritten(uint8_t* data, int32_t length);
    bool rangeRequested() const { return m_rangeStart != 0 || m_rangeLength != INT64_MAX; }
    void recordError(int32_t code);
    // Records how far the consumer has been given bytes and answers the sink to hand them to.
    ByteSink* noteDelivery();

    kernel::Mutex m_dataMutex;
    kernel::Mutex m_controlMutex;
    kernel::Event m_progress{false};

    kernel::UTF8String m_effectiveUrl;
    ByteSink* m_sink = nullptr;
    void* m_sinkArg = nullptr;
    NetworkSession* m_session = nullptr;
    bool m_ownsSession = false;
    SessionOwner* m_sessionOwner = nullptr;
    Listener m_listener{this};
    SharedHandle<HttpReader> m_reader;

    MediaBuffer* m_current = nullptr;  // the pool buffer being written
    int64_t m_delivered = 0;
    int64_t m_responseStart = 0;
    std::atomic<bool> m_acceptRanges{false};
    bool m_seekRestart = false;   // the sink is not told of the restart a seek makes
    bool m_seekSilenced = false;  // nor the observer of that transfer's end
    std::atomic<bool> m_done{false};
    std::atomic<int32_t> m_error{0};

    NetworkingParams* m_params = nullptr;
    kernel::UTF8String m_url;
    bool m_wholeFile = true;
    bool m_acceptGzip = true;
    int64_t m_rangeStart = 0;
    int64_t m_rangeLength = INT64_MAX;
    bool m_allowCache = true;
    bool m_sendCookie = false;
    int64_t m_timeoutNs = 0;

    ReceiveQueue* m_queue;
    int32_t m_writeOffset = 0;
    int64_t m_fileSize = 0;
    int64_t m_expectedLength = 0;
    int64_t m_received = 0;
    bool m_gzip = false;
    bool m_copyOnGrow = true;
    int32_t m_growthShift = 1;
    MediaBuffer* m_whole = nullptr;  // the whole-file block; its capacity is the block's

    std::atomic<bool> m_aborted{false};
    bool m_finished = false;
    bool m_temporaryRedirect = false;
    uint32_t m_openTimeMs = 0;
    uint32_t m_firstByteTimeMs = 0;
    uint32_t m_finishTimeMs = 0;

    kernel::UTF8String m_lastModified;
    kernel::UTF8String m_date;
    int32_t m_age = 0;
    kernel::UTF8String m_entityTag;
    kernel::UTF8String m_traceHeaderLine;
    std::atomic<bool> m_paused{false};
    int64_t m_nextPosition = 0;
    std::atomic<int32_t> m_httpStatus{0};
    TransferObserver* m_observer = nullptr;
    std::atomic<int64_t> m_observerToken{0};
    bool m_destroying = false;
};

}  // namespace mediasdk
