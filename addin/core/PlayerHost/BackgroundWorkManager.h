#pragma once

#include <cstdint>

#include "core/Monitor.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "platform/TSafeThread.h"

class BackgroundWorkContext;
class BackgroundWorkManager;
class CoreFileSystem;
class CorePlayer;

// A piece of work: its background step on the manager's worker, its completion on the player's
// thread.
class BackgroundWorkItem {
public:
    virtual void Release() { delete this; }
    virtual void Background(BackgroundWorkContext* context) = 0;
    virtual void Completion(CorePlayer* /*player*/) {}
    // Under the queue lock, when the manager shuts down.
    virtual void Cancel() {}
    virtual ~BackgroundWorkItem() { m_next = nullptr; }

    BackgroundWorkItem* m_next = nullptr;
};

// Handed to every background step; lives as long as the worker thread.
class BackgroundWorkContext {
public:
    explicit BackgroundWorkContext(BackgroundWorkManager* manager) : m_manager(manager) {}
    virtual ~BackgroundWorkContext();
    BackgroundWorkContext(const BackgroundWorkContext&) = delete;
    BackgroundWorkContext& operator=(const BackgroundWorkContext&) = delete;

    // The platform file-system object, made on first use (null when no platform installed one).
    virtual CoreFileSystem* GetFileSystem();
    BackgroundWorkManager* manager() const { return m_manager; }

private:
    BackgroundWorkManager* m_manager;
    CoreFileSystem* m_fileSystem = nullptr;
};

// How the platform makes the file-system object a background step gets; installed at start.
using BackgroundFileSystemFactory = CoreFileSystem* (*)();
void SetBackgroundFileSystemFactory(BackgroundFileSystemFactory factory);

struct BackgroundQueueState {
    BackgroundWorkItem* head = nullptr;
    BackgroundWorkItem* tail = nullptr;
    BackgroundWorkItem* current = nullptr;
    bool stopping = false;
    bool timedOut = false;
    int32_t refCount = 0;

    BackgroundQueueState() = default;
    BackgroundQueueState(const BackgroundQueueState&) = delete;
    BackgroundQueueState& operator=(const BackgroundQueueState&) = delete;
    // Whatever is still queued goes with the state.
    ~BackgroundQueueState();
};

class BackgroundCompletionMessage;

// Runs one player's work items, one at a time in the order queued, on one worker thread, and
// hands each back to the player's thread for its completion. Retires after its idle wait passed
// with nothing queued and no completion outstanding.
class BackgroundWorkManager : public AsyncTarget {
public:
    static constexpr uint32_t kIdleWaitMs = 10000;
    static constexpr int32_t kThreadKind = 98;

    explicit BackgroundWorkManager(CorePlayer* player);
    ~BackgroundWorkManager() override = default;

    void Start();
    void Append(BackgroundWorkItem* item);
    // Stops the worker: the running item is cancelled, queued ones are cancelled and released.
    void Shutdown();
    void OnPlayerShutdown() override { Shutdown(); }

    void OnTimeoutMessage();
    void OnCompletionMessage(BackgroundCompletionMessage* message);

    virtual void BeforeWait() {}
    virtual void OnIdleTimeout();
    virtual void OnThreadExit() {}

    // Tests only: the idle wait of managers made from now on (0: the built-in 10 s).
    static void SetIdleWaitForTesting(uint32_t idleWaitMs);

private:
    static void ThreadProc(void* argument);
    void Run();

    uint32_t m_idleWaitMs;
    Monitor<BackgroundQueueState> m_queue;
    TSafeThread m_thread;
};

class BackgroundTimeoutMessage : public AsyncEvent {
public:
    void Execute(AsyncTarget* target) override;
};

class BackgroundCompletionMessage : public AsyncEvent {
public:
    explicit BackgroundCompletionMessage(BackgroundWorkItem* item) : m_item(item) {}
    ~BackgroundCompletionMessage() override;
    void Execute(AsyncTarget* target) override;
    BackgroundWorkItem* item() const { return m_item; }

private:
    BackgroundWorkItem* m_item;
};

// Gets the player's manager (made and started on first use) and appends the item.
void QueueBackgroundWork(BackgroundWorkItem* item, CorePlayer* player);

// The platform hook: makes the player's thread service its asynchronous messages, within one
// frame's budget while it plays (one request pending at a time), else within an hour.
void ServiceAsyncMessages(AsyncTarget* target, CorePlayer* player);
