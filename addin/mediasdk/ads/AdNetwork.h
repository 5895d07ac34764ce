#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/HttpConnectionListener.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDKObjectList.h"

namespace mediasdk {

enum ZandrelAdInterfaceId : int32_t {
    kIdZandrelVastAdNode = 1001,
    kIdZandrelVastReadContext = 1012,
    kIdZandrelAdElement = 1015,
    kIdZandrelParGroup = 1016,
    kIdZandrelAd = 1017,
    kIdZandrelCreative = 1018,
    kIdZandrelLinearCreative = 1019,
    kIdZandrelNonLinearCreative = 1020,
    kIdZandrelMetaCreative = 1021,
    kIdZandrelCompanionCreative = 1022,
    kIdZandrelSlot = 1025,
    kIdZandrelSlotPar = 1026,
    kIdZandrelAdRef = 1027,
    kIdZandrelAdBreak = 1028,
    kIdZandrelTrackingGroup = 1029,
    kIdZandrelClick = 1030,
    kIdZandrelResponseHead = 1031,
    kIdAdNetworkWorker = 1036,
    kIdZandrelResponseResolver = 1038,
    kIdZandrelRepackagingRequest = 1043,
};

class ZandretHttpClient;

// The receiver of a request's result, called on the HTTP client's thread.
class AdNetworkRequestListener {
public:
    virtual void onResponse(const kernel::UTF8String& body) = 0;
    virtual void onFailure(int32_t code) = 0;

protected:
    virtual ~AdNetworkRequestListener() = default;
};

// One queued download. The worker owns it from the enqueue on and destroys it after running it.
class AdNetworkRequest {
public:
    // The only failure code a request reports.
    static constexpr int32_t kFailureCode = 5;

    AdNetworkRequest(const kernel::UTF8String& url, const kernel::UTF8String& body, AdNetworkRequestListener* listener,
                     int64_t timeoutMs)
        : url(url), body(body), listener(listener), timeoutMs(timeoutMs) {}
    virtual ~AdNetworkRequest() = default;
    AdNetworkRequest(const AdNetworkRequest&) = delete;
    AdNetworkRequest& operator=(const AdNetworkRequest&) = delete;

    virtual bool send(ZandretHttpClient* client);
    virtual void onComplete(ZandretHttpClient* client);
    virtual void onError();
    // Nanoseconds.
    virtual int64_t timeout() const { return timeoutMs * 1000000; }

    AdNetworkRequest* next = nullptr;
    // Whether the answer's location goes to the session owner's decision before its body is
    // delivered; error reports go without.
    bool relayLocation = true;
    kernel::UTF8String url;
    kernel::UTF8String body;
    AdNetworkRequestListener* listener;
    int64_t timeoutMs;
};

// Hears the one outcome of each exchange of a ZandretHttpClient, on the reader's thread (or the
// thread that aborts the exchange).
class ZandretTransferOwner {
public:
    virtual void onTransferComplete() = 0;
    virtual void onTransferFailed(int32_t code) = 0;

protected:
    virtual ~ZandretTransferOwner() = default;
};

// One HTTP exchange at a time through the SDK's network session; reports its end once, success
// or failure, to the worker from the reader's thread.
class ZandretHttpClient : public HttpConnectionListener {
public:
    // The failure codes of an exchange: failed (refused, an error status, a broken transfer) or
    // aborted (cancelled while still open).
    static constexpr int32_t kTransferFailed = 5;
    static constexpr int32_t kTransferAborted = 6;

    explicit ZandretHttpClient(ZandretTransferOwner* owner) : m_owner(owner) {}
    // The owner whose network session the exchanges go through (null: the default session);
    // set before the first exchange.
    void setSessionOwner(SessionOwner* owner) { m_sessionOwner = owner; }
    ~ZandretHttpClient() override;

    // True when the request was started; the body, when not empty, is sent with a POST. With
    // relayLocation, a session that has an owner holds the answer's body until the owner has
    // decided on the location the answer came from (its redirectRequested).
    bool send(const kernel::UTF8String& url, const kernel::UTF8String& body, bool relayLocation);
    // The User-Agent sent instead of the session's; empty: the session's. Set from any thread.
    void setUserAgent(const kernel::UTF8String& text);
    // Cancels an open exchange and drops the reader: nothing is reported after this returns.
    void endTransfer();
    // Ends the exchange as endTransfer does; one not yet reported is reported aborted.
    void abortTransfer();
    // Marks the exchange reported; true when it was not yet.
    bool claimReport() { return !m_reported.exchange(true); }
    // The body received so far, moved out.
    kernel::UTF8String takeBody();
    // The HTTP status of the last exchange (0 before an answer).
    int32_t status() const { return m_status; }
    // The URL the last answer came from (empty before one).
    kernel::UTF8String effectiveUrl() const;
    // The body's length as the last answer announced it (0 when it did not).
    int64_t expectedLength() const { return m_expectedLength; }

    bool deferDelivery() override;
    void response(HttpReader* reader, const ResponseHandle& response) override;
    void redirected(HttpReader* reader, const URLHandle& finalUrl, bool success) override;
    uint8_t* writeBuffer(HttpReader* reader, int64_t pending, int32_t* length) override;
    void dataWritten(HttpReader* reader, uint8_t* buffer, int32_t length) override;
    void failed(HttpReader* reader, int32_t kind) override;
    void allDelivered(HttpReader*, uint64_t) override {}
    void completed(HttpReader* reader) override;

    // A body larger than this is a failure rather than an allocation the server chooses.
    static constexpr int64_t kMaxBodyBytes = int64_t(16) << 20;

private:
    void reportSuccess();
    void reportFailure(int32_t code);

    ZandretTransferOwner* m_owner;
    SessionOwner* m_sessionOwner = nullptr;
    std::mutex m_userAgentMutex;  // the override is set from other threads than the exchange's
    kernel::UTF8String m_userAgent;
    NetworkSession* m_session = nullptr;
    HttpReader* m_reader = nullptr;
    kernel::UTF8String m_requestedUrl;
    bool m_relayLocation = true;
    mutable std::mutex m_effectiveUrlMutex;  // written on the reader's thread
    kernel::UTF8String m_effectiveUrl;
    std::vector<uint8_t> m_buffer;
    int64_t m_received = 0;
    std::atomic<int32_t> m_status{0};
    std::atomic<int64_t> m_expectedLength{0};
    std::atomic<bool> m_reported{true};
};

// A counted worker with one thread that runs its queued requests one at a time in queue order.
class ZandretNetWorker final : public KSDKCounted<KSDKCountedIdentityObject>, public ZandretTransferOwner {
public:
    static constexpr const char* kThreadName = "ZandretNetWorker";

    // The requests go through the network session of sessionOwner (null: the default session).
    ZandretNetWorker(NetworkConfiguration* configuration, const kernel::UTF8String& name,
                     SessionOwner* sessionOwner = nullptr);
    ~ZandretNetWorker() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdAdNetworkWorker, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdAdNetworkWorker; }

    bool start();
    // Takes over the request; false (the caller keeps and destroys it) while stopping.
    [[nodiscard]] bool enqueue(AdNetworkRequest* request);
    // Ends the thread; queued requests stay until destruction, unsent.
    void stop();

    const kernel::UTF8String& name() const { return m_name; }
    void setUserAgent(const kernel::UTF8String& text) { m_client.setUserAgent(text); }

    // The client's reports, from the reader's thread; the request hears a failure whatever its code.
    void onTransferComplete() override;
    void onTransferFailed(int32_t code) override;

private:
    static void threadEntry(kernel::Thread* thread, void* self);
    void loop();
    AdNetworkRequest* currentRequest();

    kernel::UTF8String m_name;
    NetworkConfiguration* m_configuration;
    // Guards the queue, the current request and the stop flag; never held while a request runs.
    kernel::Mutex m_mutex;
    kernel::Event m_wake{false};
    kernel::Thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_stopping{false};
    ZandretHttpClient m_client{this};
    AdNetworkRequest* m_head = nullptr;
    AdNetworkRequest* m_tail = nullptr;
    AdNetworkRequest* m_current = nullptr;
};

// The five download workers of one ad request, fed round-robin.
class ZandretNetWorkerPool final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    static constexpr uint32_t kWorkers = 5;

    // Every worker's requests go through the network session of sessionOwnerKey (null: the
    // default session).
    explicit ZandretNetWorkerPool(NetworkConfiguration* configuration, SessionOwner* sessionOwnerKey = nullptr);
    ~ZandretNetWorkerPool() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, false, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return 0; }

    // Takes over the request (destroyed here when the worker refuses it).
    void dispatch(AdNetworkRequest* request);
    NetworkConfiguration* networkConfiguration() const { return m_configuration; }
    SessionOwner* sessionOwnerKey() const { return m_sessionOwnerKey; }
    // The User-Agent override of every worker's client (an empty text clears it).
    void setUserAgent(const kernel::UTF8String& text);

private:
    kernel::Mutex m_mutex;
    KSDKObjectList<ZandretNetWorker> m_workers;
    uint32_t m_next = 0;
    NetworkConfiguration* m_configuration;
    SessionOwner* m_sessionOwnerKey;
};

// The ad-insertion code (requests, responses, readers, tracking records) knows the pool as the
// loader context of an ad request.
using AdNetworkWorkerPool = ZandretNetWorkerPool;

// A URL of the ad documents that the ad code calls later, with its event type. Building the first
// record of the process starts the process-wide tracking worker.
class TrackingUrlRecord {
public:
    TrackingUrlRecord() = default;
    TrackingUrlRecord(AdNetworkWorkerPool* pool, const kernel::UTF8String& url, int32_t eventType,
                      bool appendParameters, bool auxFlag, double time);
    virtual ~TrackingUrlRecord() = default;
    TrackingUrlRecord(const TrackingUrlRecord&) = default;
    TrackingUrlRecord& operator=(const TrackingUrlRecord&) = default;

    kernel::UTF8String url;
    double time = 0;
    bool auxFlag = false;
    int32_t eventType = 18;
    bool appendParameters = false;
};

// The process-wide tracking worker with one more reference, or null before the first record.
ZandretNetWorker* acquireSharedTrackingWorker();
// Stops and drops the tracking worker (the SDK root's destruction); the next record makes a new one.
void releaseSharedTrackingWorker();
// For tests: how many tracking workers were created in this process.
uint32_t sharedTrackingWorkersCreated();

}  // namespace mediasdk
