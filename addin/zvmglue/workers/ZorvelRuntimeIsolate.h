#pragma once
// The player's isolate: a worker runs its movie in a player of its own, without a window, on its
// VM thread. State changes become "workerState" events for the worlds that listen, and channel
// events reach a world through its player's queue. WorkerGroup is one engine's membership of the
// group of isolates (the aggregate), made on first need.
//
// Lock order: the aggregate's lock, an isolate's listeners lock, the async list's and a player
// queue's locks (events are posted under the first two).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/WorkerRunLoop.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/Isolate.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostPackage.h"
#include "zvmglue/workers/WorkerIsolateHooks.h"

class AsyncTarget;
class CorePlayer;
class WorkerChannel;
class WorkerObject;

class ZorvelRuntimeIsolate final : public Isolate {
public:
    static inline WorkerIsolateHooks s_hooks;

    // What a worker's player traces, for tests (installed before any worker starts).
    using TraceObserver = std::function<void(int32_t isolateId, const std::string& line)>;
    static void SetTraceObserver(TraceObserver observer);

    ZorvelRuntimeIsolate(int32_t id, int32_t parentId, Aggregate* aggregate);
    static Isolate* Create(int32_t id, int32_t parentId, Aggregate* aggregate);

    Atom newWorkerObject(WorkerHost& host) override;
    bool hasFinished() override;
    void stopRunLoop() override;
    void doRun() override;
    void stateChanged(int32_t newState) override;
    ChannelItem* makeChannelItem(WorkerHost& host, Atom value) override;

    // The world that listens (on its own thread) hears this isolate's running, terminated and
    // exception states.
    void AddStateListener(Isolate* listener);
    void RemoveStateListener(Isolate* listener);
    // Runs the channel's delivery on this isolate's thread, unless it has stopped.
    void PostChannelEvent(WorkerChannel* channel, bool message);

    // The async target of this isolate's player; 0 until it exists.
    uint64_t asyncTargetId() const { return m_asyncTargetId.load(); }
    void SetAsyncTarget(uint64_t id) { m_asyncTargetId.store(id); }
    // Set when the worker is told to stop: its target takes no more events.
    bool targetClosed() const { return m_targetClosed.load(); }
    // The player of the first world, whose engine made the group (a worker's is its own).
    void SetPlayer(CorePlayer* player);
    // The highest sandbox type the worker may run in; taken when its player starts.
    void setSandboxCap(int32_t value) { m_sandboxCap.store(value); }
    int32_t sandboxType() const { return m_sandboxType; }
    const std::string& url() const { return m_url; }

private:
    void RunPlayer();
    // The program bytes as the worker player's root movie, up to its first frame.
    bool LoadProgram(CorePlayer* player, PlayerZvmCore* core);
    // The worker's code runs in a context of the creator's URL, in the sandbox its creator ran
    // in, held to the cap.
    void SetUpSecurity(CorePlayer* player, PlayerZvmCore* core);

    std::mutex m_listenersLock;
    struct StateListener {
        uint64_t targetId;
        FixedHeapRef<Isolate> world;
    };
    // Listening isolate id -> its world and async target.
    std::unordered_map<int32_t, StateListener> m_stateListeners;  // guarded by m_listenersLock
    std::atomic<uint64_t> m_asyncTargetId{0};
    std::mutex m_playerLock;
    CorePlayer* m_player = nullptr;  // guarded by m_playerLock: the worker's own player
    // The worker thread's loop; a stop may come before it runs.
    std::unique_ptr<WorkerRunLoop> m_runLoop = std::make_unique<WorkerRunLoop>();
    // Whether an engine made this isolate (its settings, URL and sandbox come from there).
    bool m_hasCreator = false;
    std::atomic<bool> m_targetClosed{false};
    CorePlayer* m_ownerPlayer = nullptr;
    // Taken from the creator at construction, read by the worker's thread once it runs.
    PlayerZvmSettings m_settings;
    std::string m_url;
    int32_t m_dwzVersion = 0;
    int32_t m_sandboxType = kLocalTrustedSandbox;
    std::atomic<int32_t> m_sandboxCap{0};

    static constexpr int32_t kLocalTrustedSandbox = 3;
};

// One engine's part in the group: the aggregate (made by the first engine, joined by workers),
// the async target that events for this world arrive at, and the workers kept while they listen.
class WorkerGroup final : public HostPackageState {
public:
    // The first engine: a new aggregate with this engine's primordial isolate, running.
    explicit WorkerGroup(PlayerZvmCore* host);
    // A worker's engine, bound to its isolate.
    WorkerGroup(PlayerZvmCore* host, ZorvelRuntimeIsolate* isolate);
    ~WorkerGroup() override;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    Aggregate* aggregate() const { return m_aggregate.get(); }
    ZorvelRuntimeIsolate* isolate() const { return m_isolate.get(); }

    void Retain(WorkerObject* worker) { m_retained.insert(worker); }
    void Release(WorkerObject* worker) { m_retained.erase(worker); }

private:
    void MakeTarget(PlayerZvmCore* host);

    PlayerZvmCore* m_host;
    FixedHeapRef<Aggregate> m_aggregate;
    FixedHeapRef<ZorvelRuntimeIsolate> m_isolate;
    bool m_primordial;
    // Events for this world arrive at it; its player's trash frees it.
    AsyncTarget* m_target = nullptr;
    std::unordered_set<WorkerObject*> m_retained;
};

namespace zvmglue {

// The engine's group, joined on first need (the first engine makes it).
WorkerGroup& WorkerGroupOf(PlayerZvmCore* host);
// Script on this engine's thread can run: its world's players and engines are alive.
bool WorkersSupported(PlayerZvmCore* host);

}  // namespace zvmglue
