#include "core/CorePlayer/CorePlayer.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/CorePlayer/AsyncEvent.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/CorePlayer/PlayerSdkEvents.h"
#include "core/CorePlayer/ShownContextMenu.h"
#include "core/IntervalMgr.h"
#include "core/PlatformFactory.h"
#include "core/Security/SecurityContextTable.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"

namespace {
std::mutex& LivePlayersLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_set<const CorePlayer*>& LivePlayers() {
    static std::unordered_set<const CorePlayer*> players;
    return players;
}
}  // namespace

CorePlayer::LiveMark::LiveMark(const CorePlayer* player) : m_player(player) {
    std::lock_guard<std::mutex> hold(LivePlayersLock());
    LivePlayers().insert(player);
}

CorePlayer::LiveMark::~LiveMark() {
    std::lock_guard<std::mutex> hold(LivePlayersLock());
    LivePlayers().erase(m_player);
}

bool CorePlayer::IsLive(const CorePlayer* player) {
    std::lock_guard<std::mutex> hold(LivePlayersLock());
    return LivePlayers().count(player) != 0;
}

void CorePlayer::ForEachPlayer(const std::function<void(const CorePlayer&)>& visit) {
    std::lock_guard<std::mutex> hold(LivePlayersLock());
    for (const CorePlayer* player : LivePlayers()) visit(*player);
}

CorePlayer::CorePlayer() = default;

// Legacy content's menus are built by the legacy engine's player.
std::unique_ptr<ShownContextMenu> CorePlayer::BuildLegacyContextMenuFor(ScriptThread* /*clip*/) { return nullptr; }

CorePlayer::~CorePlayer() {
    PlayerTrace("Core Player destructor, this = %p\n", static_cast<void*>(this));
    Shutdown();
    // Policy files still loading are dropped with their manager (nothing reaches it any more).
    if (m_releasePolicyFiles != nullptr) m_releasePolicyFiles(this);
    // The last player of the process ends every target that is left (player-less ones still busy).
    bool last;
    {
        std::lock_guard<std::mutex> hold(LivePlayersLock());
        last = LivePlayers().size() == 1 && LivePlayers().count(this) == 1;
    }
    PlayerHostServices* host = s_host.load();
    if (last && host != nullptr) host->DeleteAllTargets();
    if (m_releaseSound != nullptr) m_releaseSound(this);
    if (m_releaseStage != nullptr) m_releaseStage(this, true);
    if (sdkEventQueue != nullptr) std::exchange(sdkEventQueue, nullptr)->ReleaseFromPlayer();
    delete m_platformFactory;
}

void CorePlayer::SetPlatformFactory(PlatformFactory* factory) {
    if (factory == m_platformFactory) return;
    delete m_platformFactory;
    m_platformFactory = factory;
}

PlatformWindow* CorePlayer::CreatePlatformWindow(void* first, void* second) {
    if (m_platformFactory == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    return m_platformFactory->CreateWindow(this, first, second);
}

int32_t CorePlayer::GetTime() {
    using namespace std::chrono;
    return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CorePlayer::ReserveInput(const void* owner) {
    if (std::find(exclusiveInput.begin(), exclusiveInput.end(), owner) == exclusiveInput.end())
        exclusiveInput.push_back(owner);
}

void CorePlayer::ReleaseInput(const void* owner) {
    exclusiveInput.erase(std::remove(exclusiveInput.begin(), exclusiveInput.end(), owner), exclusiveInput.end());
}

void CorePlayer::PauseFrameTimer() {
    if (++framePauseCount == 1 && frameHooks != nullptr) frameHooks->PauseScriptTimer();
}

void CorePlayer::ResumeFrameTimer() {
    if (framePauseCount <= 0) return;
    if (--framePauseCount == 0 && frameHooks != nullptr) frameHooks->ResumeScriptTimer();
}

int32_t CorePlayer::GetScriptStuckTimeout() const {
    PlayerHostServices* host = s_host.load();
    const int32_t configured = m_globals != nullptr && host != nullptr ? host->ScriptStuckTimeoutMs(m_globals) : 0;
    if (configured > 0) return configured;
    if (scriptStuckTimeoutMs <= 0) return kDefaultScriptStuckTimeoutMs;
    return std::min(scriptStuckTimeoutMs, kMaxScriptStuckTimeoutMs);
}

void CorePlayer::SetActionDepth(int32_t depth) {
    if (depth < actionDepthLimit)
        actionDepth = static_cast<uint16_t>(depth);
    else
        actionDepthExceeded = true;
}

bool CorePlayer::IsValidBitmapSizeForVersion(int32_t version, int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (version >= 13 && width <= 107374182 && height <= 107374182 && pixels < 536870912) return true;
    if (version <= 9) return width <= 2880 && height <= 2880;
    return width <= 8191 && height <= 8191 && pixels < 16777216;
}

void CorePlayer::Abort() {
    PlayerTrace("Warning: corrupted DWZ\n");
    m_abortStatus = true;
}

void CorePlayer::AppendAsyncMessage(AsyncEvent* message) {
    // Once queued the message belongs to the player's thread, which may run and free it at once.
    const uint64_t targetId = message->m_targetId;
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        wasEmpty = m_head == nullptr;
        message->m_next = nullptr;
        if (wasEmpty)
            m_head = message;
        else
            m_tail->m_next = message;
        m_tail = message;
    }
    if (!wasEmpty) return;
    if (PlayerHostServices* host = s_host.load()) host->ServiceTarget(targetId, this);
}

void CorePlayer::ServiceAsyncMessageQueue(uint32_t budgetMs) {
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::milliseconds(budgetMs);
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (m_queueBusy) return;
        m_queueBusy = true;
    }
    for (;;) {
        AsyncEvent* message;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            message = m_head;
            if (message == nullptr) {
                m_queueBusy = false;
                break;
            }
            if (std::chrono::steady_clock::now() - start > budget) {
                // Out of time with work left: ask again, with the same budget, rather than strand it.
                m_queueBusy = false;
                PerformOnPlayerThread([this, budgetMs] { ServiceAsyncMessageQueue(budgetMs); });
                break;
            }
            m_head = message->m_next;
            if (m_head == nullptr) m_tail = nullptr;
            message->m_next = nullptr;
        }
        {
            std::lock_guard<std::recursive_mutex> hold(m_playerLock);
            if (PlayerHostServices* host = s_host.load()) host->ExecuteEvent(message);
            message->Release();
        }
    }
    EmptyTrash();
}

void CorePlayer::EmptyTrash() {
    if (PlayerHostServices* host = s_host.load()) host->EmptyTrash(this);
}

void CorePlayer::PurgeAsyncEventQueue() {
    AsyncEvent* taken;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        taken = m_head;
        m_head = m_tail = nullptr;
    }
    // Only events of another player's live targets stay; the rest are released without the lock.
    AsyncEvent* keptHead = nullptr;
    AsyncEvent* keptTail = nullptr;
    PlayerHostServices* host = s_host.load();
    while (taken != nullptr) {
        AsyncEvent* event = taken;
        taken = event->m_next;
        event->m_next = nullptr;
        if (host != nullptr && host->KeepsEvent(event, this)) {
            (keptTail != nullptr ? keptTail->m_next : keptHead) = event;
            keptTail = event;
        } else {
            event->Release();
        }
    }
    if (keptHead == nullptr) return;
    // Ahead of what was posted meanwhile, in their order.
    std::lock_guard<std::mutex> hold(m_queueLock);
    keptTail->m_next = m_head;
    m_head = keptHead;
    if (m_tail == nullptr) m_tail = keptTail;
}

void CorePlayer::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    stopRender = 1;
    // Nothing process-wide reaches a player that is going.
    PlayerHostServices* host = s_host.load();
    if (m_globals != nullptr && host != nullptr) host->UnregisterPlayer(m_globals, this);
    mouseOverObject = nullptr;
    cursorObject = nullptr;
    // The frame-timer thread stops before anything it may wake is released.
    StopCoreLoop();
    // Content's timers never fire again; their owners (the script hosts) free them.
    if (intervals != nullptr) {
        intervals->CancelAll();
        intervals = nullptr;
    }
    m_currentContext = m_actingContext = nullptr;
    // The engine's bridge leaves the idle clients and the policy files while both still stand.
    m_mediaEngine.reset();
    ReleaseManagers();
    // The telemetry object belongs to its glue, which leaves the player by itself.
    telemetry = nullptr;
    // With no host there are no targets: the queue only lets its events go.
    if (host != nullptr)
        host->ShutdownPlayerTargets(this);
    else
        PurgeAsyncEventQueue();
    CloseNetConnections();
    // Requests still queued will never run; the queue owns them, so it gives each one back.
    URLRequest* request = urlRequestHead;
    urlRequestHead = urlRequestTail = nullptr;
    while (request != nullptr) {
        URLRequest* next = request->next;
        request->next = nullptr;
        request->ReleaseLoaderCallback();
        request->Release();
        request = next;
    }
    // Cleared contexts stay readable for the movies that still name them.
    if (m_securityContexts != nullptr) m_securityContexts->Clear();
    // The stage last. The display list and the sound services stay for the engines, whose
    // objects let go of them as they are destroyed; the destructor releases both.
    if (m_releaseStage != nullptr) m_releaseStage(this, false);
    std::lock_guard<std::mutex> hold(m_queueLock);
    while (m_head != nullptr) {
        AsyncEvent* message = m_head;
        m_head = message->m_next;
        message->Release();
    }
    m_tail = nullptr;
}

PlayerMediaEngine* CorePlayer::GetMediaEngine() {
    if (m_mediaEngine == nullptr && !m_shutDown && s_hooks.makeMediaEngine != nullptr)
        m_mediaEngine = s_hooks.makeMediaEngine(this);
    return m_mediaEngine.get();
}

BackgroundWorkManager* CorePlayer::GetBackgroundWorkManager(bool create) {
    std::lock_guard<std::recursive_mutex> hold(m_playerLock);
    PlayerHostServices* host = s_host.load();
    if (m_backgroundWork == nullptr && create && !m_shutDown && host != nullptr)
        m_backgroundWork = host->StartBackgroundWork(this);
    return m_backgroundWork;
}

void CorePlayer::ClearBackgroundWorkManager(BackgroundWorkManager* manager) {
    std::lock_guard<std::recursive_mutex> hold(m_playerLock);
    if (m_backgroundWork == manager) m_backgroundWork = nullptr;
}

void CorePlayer::PerformOnPlayerThread(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> hold(m_threadLock);
        m_threadQueue.push_back(std::move(work));
    }
    m_threadWork.notify_all();
    PlayerThreadWorkQueued();
}

bool CorePlayer::RunPlayerThread(const std::function<bool()>& done, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> hold(m_threadLock);
            if (!m_threadWork.wait_until(hold, deadline, [&] { return !m_threadQueue.empty(); })) return done();
            work = std::move(m_threadQueue.front());
            m_threadQueue.pop_front();
        }
        work();
    }
}

bool CorePlayer::WaitForPlayerThreadWork(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_threadLock);
    return m_threadWork.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !m_threadQueue.empty(); });
}

bool CorePlayer::ShouldAbort() const {
    if (m_shutDownByAbort) return false;
    zvm::GCHeap* heap = zvm::GCHeap::instance();
    if (heap != nullptr && heap->status() == zvm::MemoryStatus::Abort && zvm::HeapEnterFrame::current() == nullptr)
        return true;
    return m_abortPending;
}

void CorePlayer::AbortPlayer() {
    // A failure while the player goes ends the abort quietly.
    std::unique_lock<std::mutex> instance(zvm::GCHeap::instanceLock());
    zvm::HeapEnterFrame frame;
    instance.unlock();
    zvm::MemProtectScope::enter();
    if (setjmp(frame.jumpBuffer) == 0) {
        zvm::GCThreadScope scope(m_gc);
        m_shutDownByAbort = true;
        DeleteSelf();
    }
    zvm::MemProtectScope::leave();
}

void CorePlayer::ShowSettingsPanel(int32_t panel, const char* language) {
    if (s_hooks.showSettingsPanel != nullptr) s_hooks.showSettingsPanel(this, panel, language);
}

void CorePlayer::SetActive(bool active, bool keepWhenFullScreen) {
    if (displayList == nullptr || abortHandled) return;
    // A full-screen view stays active when its caller asks for it.
    if (!active && keepWhenFullScreen && IsViewFullScreen()) return;
    PlayerEntryGuard::Run(this, [&] {
        const bool changed = m_playerActive != active;
        m_playerActive = active;
        if (changed && frameHooks != nullptr) frameHooks->OnActivate(active);
        if (changed) ActivationChangesFocus(active);
    });
}

void CorePlayer::PurgeBitmapCache() {
    bitmapPurgePending = false;
    if (s_hooks.purgeBitmapCache != nullptr) s_hooks.purgeBitmapCache(this);
}

void CorePlayer::MemoryStatusChanged(int32_t status) {
    if (status == kMemoryFreeRequest) {
        // While frames are paced the purge waits for the next frame check.
        if (frameTimerStarted)
            bitmapPurgePending = true;
        else
            PurgeBitmapCache();
    } else if (status == kMemoryAbort) {
        m_abortStatus = true;
        stopRender = 1;
        OnHeapAbort();
    }
}

void CorePlayer::AddFrameCaptureListener(void* object, FrameCaptureCallback callback) {
    if (object == nullptr || callback == nullptr) return;
    for (auto& [listed, call] : m_frameCaptureListeners) {
        if (listed == object) {
            call = callback;
            return;
        }
    }
    m_frameCaptureListeners.emplace_back(object, callback);
}

void CorePlayer::RemoveFrameCaptureListener(void* object) {
    std::erase_if(m_frameCaptureListeners, [object](const auto& entry) { return entry.first == object; });
}

void CorePlayer::NotifyFrameCaptureListeners(ViewFrameSource* source) {
    // A listener may leave (or another be added) while it is called: the round works on a copy
    // and skips whoever is no longer listed when its turn comes.
    const auto round = m_frameCaptureListeners;
    for (const auto& entry : round) {
        const bool listed = std::find(m_frameCaptureListeners.begin(), m_frameCaptureListeners.end(), entry) !=
                            m_frameCaptureListeners.end();
        if (listed) entry.second(entry.first, source);
    }
}

void CorePlayer::OnNetworkChange() {
    if (s_hooks.networkChanged != nullptr) s_hooks.networkChanged(this);
}
