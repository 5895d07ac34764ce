#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/SecurityPolicy/PolicyFileManager.h"

class CorePlayer;
class PolicyFileManager;
class SecurityContext;
class NativeRequest;
class EngineURLRequest;
namespace mediasdk {
class NetworkSession;
}

// The media engine's side of one URL the player loads for it.
class EngineLoadListener {
public:
    enum Event : int32_t { kOpened = 0, kProgress = 1, kCompleted = 2, kFailed = 3 };
    virtual ~EngineLoadListener() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void OnLoadEvent(int32_t event, int64_t loaded, int64_t total) = 0;
};

// Where the engine hears whether the bridge took a URL.
class EngineResponder {
public:
    virtual ~EngineResponder() = default;
    virtual void Answer(bool handled, bool value) = 0;
};

// The engine's loader object: the security context its loads run under.
class EngineLoader {
public:
    virtual ~EngineLoader() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual SecurityContext* LoaderContext() = 0;
};

// The bridge through which the player and the media engine lend each other their network stacks.
// The engine's URLs load through the player's own URL requests (its security rules and cookies
// apply); the player's sendToURL requests and URL policy files go through the engine's HTTP
// client. Serviced from the player's idle step; the engine's readers call back on their threads.
class NativeLoaderManager : public PlayerIdleClient, public PolicyFileFetcher {
public:
    // Bodies above this are refused: the growth rule would otherwise trust any Content-Length.
    static constexpr int64_t kMaxBodyBytes = 16 << 20;

    // The manager holds a reference on the session until it goes.
    explicit NativeLoaderManager(mediasdk::NetworkSession* session);
    ~NativeLoaderManager() override;
    NativeLoaderManager(const NativeLoaderManager&) = delete;
    NativeLoaderManager& operator=(const NativeLoaderManager&) = delete;

    // Joins the player's idle clients.
    void Register(CorePlayer* player);
    // The engine's loader; a reference is held, the previous one released.
    void SetEngineLoader(EngineLoader* loader);
    // Where loaded policy files are handed (the player's manager; none: they are dropped). The
    // manager's files for the media engine's own loads are then loaded here.
    void SetPolicyFileManager(PolicyFileManager* manager);
    // A policy file of a load that runs through the media engine.
    void Fetch(const std::string& url) override { Load(nullptr, nullptr, url, true); }
    // The text the player holds for the engine.
    void SetPlayerText(std::string text);
    // The player's global flag that answers every engine URL without loading it.
    void SetNoLoads(bool on) { m_noLoads = on; }

    // The engine's loader face.
    std::string GetPlayerText() const;
    int32_t LoaderFlags() const { return 0; }
    void OpenURL(const std::string& url, EngineLoadListener* listener, EngineResponder* responder);
    void CancelURL(EngineLoadListener* listener);
    bool Service() override;

    // The player to the engine: a sendToURL request (headers and body may be null) or a URL policy
    // file. False when the engine could not start it.
    bool Load(const char* headers, const std::string* body, const std::string& url, bool isPolicyFile);

    // Called on a reader's thread when one of the engine's requests ends, with no lock held (the
    // player's loop can be woken so that the next idle step reports it).
    void SetCompletionWake(std::function<void()> wake) { m_completionWake = std::move(wake); }
    // Called from Service with each finished request, before it goes (tests and traces).
    void SetFinishedObserver(std::function<void(const NativeRequest&)> observer) { m_finished = std::move(observer); }

    // For tests: what waits where.
    size_t PendingCount() const;
    size_t SubmittedCount() const;
    size_t NativeRequestCount() const;

private:
    friend class EngineURLRequest;
    friend class NativeRequest;
    void ReportPolicyFile(NativeRequest* request);
    void Forget(EngineURLRequest* request);

    mediasdk::NetworkSession* m_session;
    CorePlayer* m_player = nullptr;
    EngineLoader* m_engineLoader = nullptr;
    PolicyFileManager* m_policyFiles = nullptr;
    bool m_noLoads = false;
    std::function<void()> m_completionWake;
    std::function<void(const NativeRequest&)> m_finished;
    mutable std::mutex m_textLock;
    std::string m_playerText;

    mutable std::mutex m_requestLock;  // m_nativeRequests and each request's completion
    std::vector<NativeRequest*> m_nativeRequests;
    mutable std::recursive_mutex m_urlLock;  // m_submitted, m_pending
    std::vector<EngineURLRequest*> m_submitted;
    std::vector<EngineURLRequest*> m_pending;
    std::atomic<bool> m_eventMark{false};
};
