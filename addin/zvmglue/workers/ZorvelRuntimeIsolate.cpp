// Worker isolates of the player: each runs its movie in a player of its own on its VM thread;
// state and channel events reach the listening worlds through their players' queues.
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "core/Security/SecurityContextTable.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/WorkerChannel.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/workers/MessageChannelGlue.h"
#include "zvmglue/workers/WorkerGlue.h"
#include "zvmglue/workers/WorkerPlatformFactory.h"

namespace {

// A worker's player: work posted to its thread wakes the worker's run loop.
class WorkerPlayer final : public CorePlayer {
public:
    WorkerPlayer(zvm::GC* gc, CorePlayer* owner, WorkerRunLoop* loop) : CorePlayer(nullptr, gc, owner), m_loop(loop) {}
    void PlayerThreadWorkQueued() override { m_loop->Wake(); }

private:
    WorkerRunLoop* m_loop;
};

std::mutex g_traceLock;
// guarded by g_traceLock
ZorvelRuntimeIsolate::TraceObserver& InstalledTraceObserver() {
    static ZorvelRuntimeIsolate::TraceObserver value;
    return value;
}

template <class T>
T* objectOf(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return dynamic_cast<T*>(static_cast<ZvmObject*>(atomPtr(value)));
}

// Work for one world, run on its player's thread: the world's engine is found through its isolate
// there, where it cannot go meanwhile (its target goes first).
class WorldEvent final : public AsyncEvent {
public:
    WorldEvent(Isolate* world, std::function<void(PlayerZvmCore*)> work) : m_world(world), m_work(std::move(work)) {}
    void Execute(AsyncTarget*) override {
        ZvmCore* core = m_world->core();
        if (core == nullptr) return;
        PlayerZvmCore* host = PlayerCoreOf(core);
        CorePlayer* player = host->player();
        if (host->tearingDown() || (player != nullptr && player->abortStatus())) return;
        m_work(host);
    }

private:
    FixedHeapRef<Isolate> m_world;
    std::function<void(PlayerZvmCore*)> m_work;
};

// Posts to the live target with the id; the list's lock is held throughout, so the target cannot
// be freed in between. An event for a target that is gone is released.
void PostToTarget(Isolate* world, uint64_t id, std::function<void(PlayerZvmCore*)> work) {
    auto* event = new WorldEvent(world, std::move(work));
    // A world that was told to stop takes no more events.
    if (id != 0 && !static_cast<ZorvelRuntimeIsolate*>(world)->targetClosed()) {
        AsyncTargetIterator targets(nullptr);
        while (AsyncTarget* target = targets.Next()) {
            if (target->id() != id || target->deleted()) continue;
            target->PostEvent(event);
            return;
        }
    }
    event->Release();
}

// A Worker value on its way to another world: that world's one wrapper of the isolate.
class WorkerItem final : public ChannelItem {
public:
    explicit WorkerItem(Isolate* isolate) : m_isolate(isolate) {}
    Atom getAtom(WorkerHost& host) override {
        return zvmglue::WorkerWrapperOf(PlayerCoreOf(host.core()), m_isolate.get())->toAtom();
    }

private:
    FixedHeapRef<Isolate> m_isolate;
};

// A worker's player asks to end its worker (its script exited, or its movie is corrupt): the
// isolate finishes, its run loop stops, and script still running there ends with the
// termination error at its next interrupt check.
void TerminateWorkerOfPlayer(CorePlayer* player, int32_t exitCode) {
    auto* host = dynamic_cast<PlayerZvmCore*>(player->frameHooks);
    WorkerGroup* group = host != nullptr ? host->workerGroup() : nullptr;
    if (group == nullptr || group->isolate()->isPrimordial()) return;
    ZorvelRuntimeIsolate* isolate = group->isolate();
    PlayerTrace("worker %d ends (exit %d)\n", static_cast<int>(isolate->id()), static_cast<int>(exitCode));
    Aggregate* aggregate = group->aggregate();
    const int32_t state = aggregate->queryState(isolate);
    if (state >= Isolate::kCanStart && state <= Isolate::kRunning)
        aggregate->stateTransition(isolate, Isolate::kFinishing);
    host->requestInterrupt(ZvmCore::kExternalTermination);
}

}  // namespace

// ---- ZorvelRuntimeIsolate.

void ZorvelRuntimeIsolate::SetTraceObserver(TraceObserver observer) {
    std::lock_guard<std::mutex> hold(g_traceLock);
    InstalledTraceObserver() = std::move(observer);
}

ZorvelRuntimeIsolate::ZorvelRuntimeIsolate(int32_t id, int32_t parentId, Aggregate* aggregate)
    : Isolate(id, parentId, aggregate) {
    // The creating engine is the calling thread's; its player is the worker player's owner.
    ZvmCore* core = ZvmCore::getActiveCore();
    if (core == nullptr) return;
    PlayerZvmCore* creatorCore = PlayerCoreOf(core);
    CorePlayer* creator = creatorCore->player();
    m_ownerPlayer = creator != nullptr ? creator->ownerPlayer() : nullptr;
    m_hasCreator = true;
    // The primordial isolate has no parent and takes nothing more.
    if (parentId == 0) return;
    m_settings = creatorCore->settings();
    m_settings.mainPlayer = false;
    if (creator != nullptr) {
        m_dwzVersion = creator->GetCurrentDwzVersion();
        if (ScriptPlayer* root = creator->RootMovie()) m_url = root->URL();
    }
    if (SecurityContext* context = creatorCore->contentSecurityContext()) m_sandboxType = context->GetSandboxType();
}

Isolate* ZorvelRuntimeIsolate::Create(int32_t id, int32_t parentId, Aggregate* aggregate) {
    return new ZorvelRuntimeIsolate(id, parentId, aggregate);
}

Atom ZorvelRuntimeIsolate::newWorkerObject(WorkerHost& host) {
    return zvmglue::WorkerWrapperOf(PlayerCoreOf(host.core()), this)->toAtom();
}

bool ZorvelRuntimeIsolate::hasFinished() {
    std::lock_guard<std::mutex> hold(m_playerLock);
    return m_player == nullptr || m_player->abortStatus();
}

void ZorvelRuntimeIsolate::SetPlayer(CorePlayer* player) {
    std::lock_guard<std::mutex> hold(m_playerLock);
    m_player = player;
}

void ZorvelRuntimeIsolate::stopRunLoop() {
    m_runLoop->Stop();
    std::lock_guard<std::mutex> hold(m_playerLock);
    if (m_player != nullptr && !m_player->abortStatus()) m_targetClosed.store(true);
}

void ZorvelRuntimeIsolate::doRun() {
    // Without its group nothing can end the isolate; the thread only goes.
    if (aggregate() == nullptr) {
        PlayerTrace("worker %d has no aggregate\n", static_cast<int>(id()));
        return;
    }
    // A worker no engine made has no settings to make its player from: it ends unstarted.
    if (!m_hasCreator) {
        PlayerTrace("worker %d has no creating player\n", static_cast<int>(id()));
    } else if (!zvm::runInHeap([this] { RunPlayer(); })) {
        // The worker's player lives inside the page heap: a heap that may not be entered runs
        // nothing, and an out-of-memory abort jumps back here, abandoning the player.
        PlayerTrace("worker %d could not run in the heap\n", static_cast<int>(id()));
        SetPlayer(nullptr);
    }
    // Terminated, unless it failed or ended by an exception.
    aggregate()->isolateExited(this);
}

void ZorvelRuntimeIsolate::RunPlayer() {
    zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
    zvm::GCThreadScope scope(&gc);
    auto* player = new WorkerPlayer(&gc, m_ownerPlayer, m_runLoop.get());
    SetPlayer(player);
    auto* core = new PlayerZvmCore(player, &gc, m_settings);
    // A worker's stage shows in no window: the platform's profiles.
    if (s_hooks.workerProfiles != nullptr) core->SetProfileFactory(s_hooks.workerProfiles());
    const int32_t isolateId = id();
    core->SetTraceSink([isolateId](const std::string& line) {
        std::lock_guard<std::mutex> hold(g_traceLock);
        if (InstalledTraceObserver()) {
            InstalledTraceObserver()(isolateId, line);
        } else {
            PlayerTrace("%s\n", line.c_str());
        }
    });
    // Bound before the libraries load: the isolate runs once its toplevel exists.
    core->SetWorkerGroup(std::make_unique<WorkerGroup>(core, this));
    SetUpSecurity(player, core);
    // Its window-less view, rooted while the player lives.
    WorkerWindow* window = zvmglue::CreateWorkerView(player);
    auto windowRoot = std::make_unique<zvm::GCRoot>(&gc, &window, sizeof window);
    const bool complete = player->RootMovie() != nullptr && player->GetDisplayList() != nullptr;
    if (!complete) {
        // Nothing to load the program into: the worker ends without running it.
        PlayerTrace("worker %d has no root movie or display list\n", static_cast<int>(id()));
    } else if (!core->Init()) {
        aggregate()->stateTransition(this, kException);
    } else if (aggregate()->queryState(this) <= kRunning && code() != nullptr) {
        // The engine catches and reports the script's errors; one while the movie loads ends the
        // worker, unless it was being told to stop already.
        const bool pushed = LoadProgram(player, core);
        if ((!pushed || core->uncaughtErrorCount() > 0) && aggregate()->queryState(this) <= kRunning) {
            aggregate()->stateTransition(this, kException);
        }
    }
    // Posted work runs between the player's ticks (its frames and timers) until the worker is told
    // to stop.
    WorkerRunLoop::Hooks hooks;
    hooks.runWork = [this, player] {
        (void)player->RunPlayerThread(
            [this, player] { return m_runLoop->stopRequested() || !player->WaitForPlayerThreadWork(0); }, 0);
    };
    hooks.msToNextTick = [player] { return player->NextWakeUp() - player->GetTime(); };
    hooks.tick = [player] { player->DoPlay(true); };
    hooks.done = [this, player] { return aggregate()->queryState(this) > kRunning || player->abortStatus(); };
    if (complete && !m_runLoop->Run(hooks) && aggregate()->queryState(this) <= kRunning)
        aggregate()->stateTransition(this, kException);
    PlayerTrace("thread %d exiting (isolate %d parent %d)\n", static_cast<int>(gettid()), static_cast<int>(id()),
                static_cast<int>(parentId()));
    SetPlayer(nullptr);
    if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
    windowRoot.reset();
    delete core;
    delete player;
}

void ZorvelRuntimeIsolate::SetUpSecurity(CorePlayer* player, PlayerZvmCore* core) {
    ScriptPlayer* movie = player->RootMovie();
    SecurityContextTable& contexts = player->SecurityContexts();
    SecurityContext* context = contexts.NewContext(m_url, m_sandboxType, movie, m_dwzVersion, true, false);
    // A worker runs in the remote sandbox unless its cap was raised before it started.
    const int32_t cap = m_sandboxCap.load();
    if (cap < context->GetSandboxType()) context = contexts.NewContext(m_url, cap, movie, m_dwzVersion, true, false);
    core->SetContentSecurityContext(context);
    if (movie != nullptr) movie->SetURL(m_url.c_str());
}

bool ZorvelRuntimeIsolate::LoadProgram(CorePlayer* player, PlayerZvmCore* core) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetScriptHost(core);
    movie->SetExpectedLength(static_cast<int32_t>(codeLength()));
    movie->PushData(code(), static_cast<int32_t>(codeLength()), 1);
    movie->FinishData();
    if (!movie->HeaderRead() || movie->LoadStatus() < 0) {
        // Bytes that do not read as a movie: damaged content, which ends the worker.
        player->ReportCorruptMovie();
        return false;
    }
    movie->SetDataComplete(true, movie->Version());
    player->timelineStarted = true;
    player->OnMovieStart();
    // The first frame runs the movie's script and makes its document object.
    player->DoPlay(true);
    return true;
}

void ZorvelRuntimeIsolate::stateChanged(int32_t newState) {
    if (newState != kRunning && newState != kTerminated && newState != kException) return;
    std::lock_guard<std::mutex> hold(m_listenersLock);
    for (const auto& [listenerId, listener] : m_stateListeners) {
        FixedHeapRef<Isolate> self(this);
        PostToTarget(listener.world.get(), listener.targetId, [self](PlayerZvmCore* host) {
            ZvmObject* wrapper = host->toplevel()->findWrapper(static_cast<const FixedHeapRCObject*>(self.get()));
            if (auto* worker = dynamic_cast<WorkerObject*>(wrapper)) worker->OnWorkerStateChanged();
        });
    }
}

void ZorvelRuntimeIsolate::AddStateListener(Isolate* listener) {
    auto* world = static_cast<ZorvelRuntimeIsolate*>(listener);
    std::lock_guard<std::mutex> hold(m_listenersLock);
    m_stateListeners[listener->id()] = StateListener{world->asyncTargetId(), FixedHeapRef<Isolate>(listener)};
}

void ZorvelRuntimeIsolate::RemoveStateListener(Isolate* listener) {
    std::lock_guard<std::mutex> hold(m_listenersLock);
    m_stateListeners.erase(listener->id());
}

void ZorvelRuntimeIsolate::PostChannelEvent(WorkerChannel* channel, bool message) {
    if (isInterrupted() || hasFinished()) return;
    FixedHeapRef<WorkerChannel> held(channel);
    PostToTarget(this, asyncTargetId(), [held, message](PlayerZvmCore* host) {
        ZvmObject* wrapper = host->toplevel()->findWrapper(static_cast<const FixedHeapRCObject*>(held.get()));
        auto* object = dynamic_cast<MessageChannelObject*>(wrapper);
        if (object == nullptr) return;
        if (message) {
            object->DeliverMessageEvent();
        } else {
            object->DeliverStateEvent();
        }
    });
}

ChannelItem* ZorvelRuntimeIsolate::makeChannelItem(WorkerHost& host, Atom value) {
    if (auto* channel = objectOf<MessageChannelObject>(value)) {
        if (channel->channel() != nullptr) return new ChannelRefItem(channel->channel(), &zvmglue::ChannelWrapperOf);
    }
    if (auto* worker = objectOf<WorkerObject>(value)) {
        if (worker->isolate() != nullptr) return new WorkerItem(worker->isolate());
    }
    return Isolate::makeChannelItem(host, value);
}

// ---- WorkerGroup.

WorkerGroup::WorkerGroup(PlayerZvmCore* host)
    : m_host(host), m_aggregate(new Aggregate(&ZorvelRuntimeIsolate::Create)), m_primordial(true) {
    m_isolate =
        FixedHeapRef<ZorvelRuntimeIsolate>(static_cast<ZorvelRuntimeIsolate*>(m_aggregate->newIsolate(nullptr)));
    m_aggregate->setIsolateCore(host, m_isolate.get());
    m_aggregate->stateTransition(m_isolate.get(), Isolate::kRunning);
    m_isolate->SetPlayer(host->player());
    MakeTarget(host);
}

WorkerGroup::WorkerGroup(PlayerZvmCore* host, ZorvelRuntimeIsolate* isolate)
    : m_host(host), m_aggregate(isolate->aggregate()), m_isolate(isolate), m_primordial(false) {
    m_aggregate->setIsolateCore(host, isolate);
    MakeTarget(host);
}

void WorkerGroup::MakeTarget(PlayerZvmCore* host) {
    m_target = new AsyncTarget(host->player());
    m_isolate->SetAsyncTarget(m_target->id());
}

WorkerGroup::~WorkerGroup() {
    // No event reaches this world from now on; the player's trash frees the target.
    m_isolate->SetAsyncTarget(0);
    m_target->Delete();
    const std::vector<WorkerObject*> retained(m_retained.begin(), m_retained.end());
    for (WorkerObject* worker : retained) worker->Release();
    m_aggregate->detachCore(m_isolate.get());
    if (m_primordial) {
        m_isolate->SetPlayer(nullptr);
        // The first world ends the group: every worker is told to stop and is waited for.
        m_aggregate->isolateExited(m_isolate.get());
        m_aggregate->beginShutdown();
        m_aggregate->waitForAllIsolates();
    }
}

namespace zvmglue {

WorkerGroup& WorkerGroupOf(PlayerZvmCore* host) {
    if (host->workerGroup() == nullptr) host->SetWorkerGroup(std::make_unique<WorkerGroup>(host));
    return *host->workerGroup();
}

bool WorkersSupported(PlayerZvmCore* host) { return host->player() != nullptr; }

}  // namespace zvmglue

void InstallWorkerTermination() { CorePlayer::s_hooks.terminateWorker = &TerminateWorkerOfPlayer; }
