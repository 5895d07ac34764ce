#include "core/PlayerHost/BackgroundWorkManager.h"

#include <atomic>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/PlayerHost/HostPlayerServices.h"
#include "platform/PlayerTrace.h"

namespace {

std::atomic<BackgroundFileSystemFactory> gFileSystemFactory{nullptr};
std::atomic<uint32_t> gIdleWaitForTesting{0};
// One servicing request at a time while a player plays.
std::atomic<bool> gServicingPending{false};

constexpr uint32_t kUnboundedBudgetMs = 3600000;
constexpr double kFrameBudgetDivisor = 0.33;

}  // namespace

void SetBackgroundFileSystemFactory(BackgroundFileSystemFactory factory) { gFileSystemFactory = factory; }

BackgroundWorkContext::~BackgroundWorkContext() { delete m_fileSystem; }

CoreFileSystem* BackgroundWorkContext::GetFileSystem() {
    if (m_fileSystem == nullptr) {
        BackgroundFileSystemFactory factory = gFileSystemFactory;
        if (factory != nullptr) m_fileSystem = factory();
    }
    return m_fileSystem;
}

BackgroundQueueState::~BackgroundQueueState() {
    while (head != nullptr) {
        BackgroundWorkItem* item = head;
        head = item->m_next;
        item->Release();
    }
    tail = nullptr;
}

void BackgroundWorkManager::SetIdleWaitForTesting(uint32_t idleWaitMs) { gIdleWaitForTesting = idleWaitMs; }

BackgroundWorkManager::BackgroundWorkManager(CorePlayer* player)
    : AsyncTarget(player), m_idleWaitMs(gIdleWaitForTesting != 0 ? gIdleWaitForTesting.load() : kIdleWaitMs),
      m_thread(kThreadKind) {}

void BackgroundWorkManager::Start() {
    SetIdle(false);
    m_thread.Start(&BackgroundWorkManager::ThreadProc, this, 0, nullptr);
    if (!m_thread.IsRunning()) SetIdle(true);
}

void BackgroundWorkManager::Append(BackgroundWorkItem* item) {
    MonitorLocker<BackgroundQueueState> hold(&m_queue);
    BackgroundQueueState& q = m_queue.state();
    item->m_next = nullptr;
    if (q.head == nullptr) {
        q.head = q.tail = item;
        m_queue.NotifyAll();
    } else {
        q.tail->m_next = item;
        q.tail = item;
    }
}

void BackgroundWorkManager::ThreadProc(void* argument) { static_cast<BackgroundWorkManager*>(argument)->Run(); }

void BackgroundWorkManager::Run() {
    PlayerTrace("BEGIN BackgroundWorkManager::ThreadProc\n");
    BackgroundWorkContext* context = new BackgroundWorkContext(this);
    BackgroundQueueState& q = m_queue.state();
    m_queue.Acquire();
    for (;;) {
        bool leave = false;
        while (q.head == nullptr) {
            if (q.stopping) {
                q.timedOut = false;
                leave = true;
                break;
            }
            BeforeWait();
            if (m_idleWaitMs == Monitor<BackgroundQueueState>::kInfinite) {
                m_queue.Wait(Monitor<BackgroundQueueState>::kInfinite);
                q.timedOut = false;
            } else if (m_queue.Wait(m_idleWaitMs)) {
                q.timedOut = false;
            } else {
                q.timedOut = true;
                if (q.head != nullptr) break;
                if (!q.stopping && q.refCount == 0) PostEvent(new BackgroundTimeoutMessage, player());
            }
        }
        if (leave) break;
        BackgroundWorkItem* item = q.head;
        q.timedOut = false;
        q.head = item->m_next;
        if (q.head == nullptr) q.tail = nullptr;
        item->m_next = nullptr;
        q.current = item;
        m_queue.Release();

        PlayerTrace("Invoking Background\n");
        item->Background(context);

        m_queue.Acquire();
        q.current = nullptr;
        q.refCount += 1;
        m_queue.Release();
        PostEvent(new BackgroundCompletionMessage(item), player());
        m_queue.Acquire();
    }
    m_queue.Release();
    OnThreadExit();
    delete context;
    SetIdle(true);
    PlayerTrace("END BackgroundWorkManager::ThreadProc\n");
}

void BackgroundWorkManager::OnCompletionMessage(BackgroundCompletionMessage* message) {
    {
        MonitorLocker<BackgroundQueueState> hold(&m_queue);
        m_queue.state().refCount -= 1;
        PlayerTrace("OnCompletionMessage (ref count:%d)\n", m_queue.state().refCount);
    }
    if (message->item() != nullptr) {
        PlayerTrace("Invoking Completion\n");
        message->item()->Completion(player());
    }
}

void BackgroundWorkManager::OnTimeoutMessage() {
    PlayerTrace("OnTimeoutMessage\n");
    bool idle;
    {
        MonitorLocker<BackgroundQueueState> hold(&m_queue);
        // A time-out message can be overtaken by work that has finished since and whose completion
        // is still on its way: the manager must stay for it.
        const BackgroundQueueState& q = m_queue.state();
        idle = q.timedOut && q.head == nullptr && q.current == nullptr && q.refCount == 0;
    }
    if (idle) OnIdleTimeout();
}

void BackgroundWorkManager::OnIdleTimeout() {
    Delete();
    Shutdown();
}

void BackgroundWorkManager::Shutdown() {
    if (player() == nullptr) {
        ZORVEL_ASSERT_FAILED();
    } else {
        player()->ClearBackgroundWorkManager(this);
    }
    MonitorLocker<BackgroundQueueState> hold(&m_queue);
    BackgroundQueueState& q = m_queue.state();
    if (q.current != nullptr) q.current->Cancel();
    BackgroundWorkItem* item = q.head;
    q.head = q.tail = nullptr;
    while (item != nullptr) {
        BackgroundWorkItem* next = item->m_next;
        item->m_next = nullptr;
        item->Cancel();
        item->Release();
        item = next;
    }
    q.stopping = true;
    m_queue.NotifyAll();
}

void BackgroundTimeoutMessage::Execute(AsyncTarget* target) {
    static_cast<BackgroundWorkManager*>(target)->OnTimeoutMessage();
}

BackgroundCompletionMessage::~BackgroundCompletionMessage() {
    if (m_item != nullptr) m_item->Release();
}

void BackgroundCompletionMessage::Execute(AsyncTarget* target) {
    static_cast<BackgroundWorkManager*>(target)->OnCompletionMessage(this);
}

void QueueBackgroundWork(BackgroundWorkItem* item, CorePlayer* player) {
    if (item == nullptr) return;
    HostPlayerServices::Install();
    BackgroundWorkManager* manager = player != nullptr ? player->GetBackgroundWorkManager(true) : nullptr;
    if (manager == nullptr) {
        // A player that is gone or shutting down takes no work: the item is cancelled as a
        // shutdown would.
        item->Cancel();
        item->Release();
        return;
    }
    manager->Append(item);
}

void ServiceAsyncMessages(AsyncTarget* target, CorePlayer* player) {
    if (player == nullptr) return;
    uint32_t budget = kUnboundedBudgetMs;
    CorePlayer* owner = target->player() != nullptr ? target->player() : player;
    bool fromFrame = false;
    if (owner->isPlaying()) {
        if (gServicingPending.exchange(true)) return;
        fromFrame = true;
        budget = static_cast<uint32_t>(owner->frameRate() / kFrameBudgetDivisor);
    }
    // The pass enters the player (heap frame, collector); one that stops early (a player that
    // must go, a heap that cannot be entered or ran out of memory) leaves the pending flag set.
    player->PerformOnPlayerThread([player, budget, fromFrame] {
        if (PlayerEntryGuard::Run(player, [player, budget] { player->ServiceAsyncMessageQueue(budget); }) && fromFrame)
            gServicingPending = false;
    });
}
