#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class AsyncMessage;
class AsyncTarget;
class BackgroundWorkManager;
class PlatformFileAccess;

// The least of the player that asynchronous targets and background work need until the player
// itself lands: its asynchronous message queue and its servicing, its targets' trash and shutdown,
// its background work manager, whether it plays and at what frame rate, and its thread, which
// runs what the platform performs on it (the owner's thread calls RunPlayerThread).
class CorePlayer {
public:
    static constexpr int32_t kShutdownPollMs = 20;
    static constexpr int32_t kShutdownWaitMs = 2000;

    CorePlayer();
    virtual ~CorePlayer();
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // Appends under the queue's lock; a message that enters an empty queue asks for servicing
    // through the platform hook.
    void AppendAsyncMessage(AsyncMessage* message);
    // On the player's thread: runs queued messages in order for at most budgetMs under the player
    // lock, releasing each; a message whose target is gone or deleted is only released. Then
    // deletes the targets that allow it.
    void ServiceAsyncMessageQueue(uint32_t budgetMs);
    void EmptyTrash();
    // Calls Shutdown on every target that does not allow deletion yet, waits up to 2 s for them,
    // then deletes this player's targets and drops what is still queued.
    void Shutdown();

    BackgroundWorkManager* GetBackgroundWorkManager(bool create);
    void ClearBackgroundWorkManager(BackgroundWorkManager* manager);

    // The platform's file access, through which the media sources create temporary files; null
    // until the platform sets it.
    PlatformFileAccess* GetPlatformFile() const { return m_platformFile; }
    void SetPlatformFile(PlatformFileAccess* files) { m_platformFile = files; }

    bool isPlaying() const { return m_isPlaying; }
    void setPlaying(bool playing, double frameRate) { m_isPlaying = playing, m_frameRate = frameRate; }
    double frameRate() const { return m_frameRate; }

    // The movie version that governs running script (0 before the player is set up); until the
    // movies' action contexts land it is the one the embedder sets.
    int32_t GetCurrentDwzVersion() const { return m_currentDwzVersion; }
    void SetCurrentDwzVersion(int32_t version) { m_currentDwzVersion = version; }
    // Whether a bitmap of the size may be made under the governing movie version.
    bool IsValidBitmapSize(int32_t width, int32_t height) const {
        return IsValidBitmapSizeForVersion(m_currentDwzVersion, width, height);
    }
    static bool IsValidBitmapSizeForVersion(int32_t version, int32_t width, int32_t height);

    // A corrupted movie (or, later, stack exhaustion, a time-out, a heap abort) stops the player's
    // scripts; the heartbeat acts on it.
    void Abort();
    bool abortStatus() const { return m_abortStatus; }

    // The player's thread: the platform performs work on it without waiting; RunPlayerThread runs
    // that work on the calling thread until done() holds or timeoutMs passes (false then).
    void PerformOnPlayerThread(std::function<void()> work);
    bool RunPlayerThread(const std::function<bool()>& done, uint32_t timeoutMs);
    // True once work waits for the player's thread, without running it (false after timeoutMs).
    bool WaitForPlayerThreadWork(uint32_t timeoutMs);

private:
    std::mutex m_queueLock;
    AsyncMessage* m_head = nullptr;
    AsyncMessage* m_tail = nullptr;
    std::recursive_mutex m_playerLock;
    BackgroundWorkManager* m_backgroundWork = nullptr;
    PlatformFileAccess* m_platformFile = nullptr;
    bool m_isPlaying = false;
    double m_frameRate = 0;
    bool m_shutDown = false;
    bool m_abortStatus = false;
    int32_t m_currentDwzVersion = 0;

    std::mutex m_threadLock;
    std::condition_variable m_threadWork;
    std::deque<std::function<void()>> m_threadQueue;
};
