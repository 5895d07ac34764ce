#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/CorePlayer/AsyncEvent.h"

class AsyncTarget;
class CorePlayer;
class ScriptPlayer;

// A stream or a socket that a target serves, which a terminating movie's close ends.
class AsyncTransfer {
public:
    // The stream's id or the socket's number, as the close logs it.
    virtual int32_t TransferNumber() const = 0;
    // The stream's URL (empty for a socket).
    virtual std::string TransferUrl() const = 0;
    // Closes the transfer; nothing of it reaches script afterwards.
    virtual void CloseTransfer() = 0;
    // A stream's loader: whether it has finished, with the detail a stop of it takes (a transfer
    // without a loader, or a socket, has nothing left to stop).
    virtual bool LoaderFinished(int32_t* detail) {
        *detail = 0;
        return true;
    }
    // Stops the stream's loader with the detail; the transfer stays open.
    virtual void StopLoader(int32_t /*detail*/) {}
    // Whether the stream has its loader now, and the movie that owns that loader (null: none); a
    // terminating movie closes the streams of the loaders it owns, and ending a target closes its
    // stream's loader.
    virtual bool HasLoader() const { return false; }
    virtual ScriptPlayer* LoaderMovie() const { return nullptr; }

protected:
    ~AsyncTransfer() = default;
};

// Base of objects that other threads report to through their player's queue. A target is never
// freed where it is dropped: Delete marks it, and the trash frees it on the player's thread once
// it is idle (no other thread works for it).
class AsyncTarget {
public:
    // Registers the target under a new id.
    explicit AsyncTarget(CorePlayer* player);
    virtual ~AsyncTarget();
    AsyncTarget(const AsyncTarget&) = delete;
    AsyncTarget& operator=(const AsyncTarget&) = delete;

    virtual bool IsDeletable() const { return m_idle && m_deleted; }
    // Called once, when the target is marked deleted.
    virtual void OnDelete() {}
    // The stream or socket the target serves, if any.
    virtual AsyncTransfer* GetStream() { return nullptr; }
    virtual AsyncTransfer* GetSocket() { return nullptr; }
    // Its player is closing while another thread still works for the target.
    virtual void OnPlayerShutdown() {}
    // A closing player waits for the target to turn idle: msLeft of totalMs remain.
    virtual void WaitForIdle(int32_t /*msLeft*/, int32_t /*totalMs*/) {}

    // Marks the target deleted (once; it is never undone), then calls OnDelete.
    void Delete();
    // Appends the event to the player's queue (the target's own when player is null); an event
    // for a deleted target, or with no player to take it, is released at once.
    void PostEvent(AsyncEvent* event, CorePlayer* player = nullptr);

    uint64_t id() const { return m_id; }
    // Null once the player's shutdown has ended the target; read by the target's own threads.
    CorePlayer* player() const { return m_player.load(std::memory_order_acquire); }
    bool hasPlayer() const { return m_hasPlayer; }
    bool deleted() const { return m_deleted; }
    bool idle() const { return m_idle; }
    // The movie whose termination closes what the target serves; null for none.
    void SetOwnerMovie(ScriptPlayer* movie) { m_ownerMovie = Hidden(movie); }
    ScriptPlayer* ownerMovie() const { return reinterpret_cast<ScriptPlayer*>(Hidden(m_ownerMovie)); }

protected:
    // Cleared while another thread works for the target, set again when it is done.
    void SetIdle(bool idle) { m_idle = idle; }

private:
    friend class AsyncTargetList;
    friend class AsyncTargetIterator;
    // The owner is kept with its top bit inverted, so that the collector never takes it for a
    // reference that keeps the movie.
    static constexpr uintptr_t kHiddenBit = ~(~uintptr_t{0} >> 1);
    static uintptr_t Hidden(const void* p) { return reinterpret_cast<uintptr_t>(p) ^ kHiddenBit; }
    static uintptr_t Hidden(uintptr_t v) { return v ^ kHiddenBit; }
    std::atomic<bool> m_idle{true};
    std::atomic<bool> m_deleted{false};
    uint64_t m_id = 0;
    AsyncTarget* m_next = nullptr;  // under the list's lock
    std::atomic<CorePlayer*> m_player;
    bool m_hasPlayer;
    uintptr_t m_ownerMovie = kHiddenBit;  // main thread only
};

// The process-wide list of targets, newest first, shared by every player and thread under one
// recursive lock. Other threads only post events and flip idle; look-ups that lead to use,
// deletion and freeing happen on the players' threads.
class AsyncTargetList {
public:
    static constexpr int32_t kShutdownWaitMs = 2000;
    static constexpr int32_t kShutdownPollMs = 20;
    // The detail a going player's streams are stopped with.
    static constexpr int32_t kStopDetailNone = 0;

    static AsyncTargetList& Instance();
    // The live target with that id, or null (a deleted one is not given).
    AsyncTarget* Find(uint64_t id);
    // The target with that id only while it is marked deleted and not yet freed.
    AsyncTarget* FindDeleted(uint64_t id);
    // Frees every deletable target of the player, and those of no player; of every player when
    // player is null. A target kept whose player is going or aborted has its stream's loader
    // stopped.
    void EmptyTrash(CorePlayer* player);
    // Marks every target deleted, in list order (the last player of the process is going).
    void DeleteAll();
    // Ends the player's targets: a busy one hears OnPlayerShutdown, the player's queue keeps only
    // events of other players' live targets, and busy targets are waited for (WaitForIdle every
    // 20 ms) for at most 2 s; the player's trash is emptied then. A target still busy is left,
    // without player, for a later trash emptying to free once it is idle.
    void ShutdownPlayer(CorePlayer* player);
    // Closes the streams a terminating movie owns, and its sockets too when includeSockets is
    // set. The closes run after the list's lock is released, so that they may use the list.
    void CloseMovieTransfers(ScriptPlayer* movie, bool includeSockets);
    // Stops the loaders of the streams the player's targets serve that have not finished, each
    // with the detail its loader gave.
    void StopPlayerStreams(CorePlayer* player);

private:
    friend class AsyncTarget;
    friend class AsyncTargetIterator;
    void Add(AsyncTarget* target);
    void Remove(AsyncTarget* target);
    // Marks the target deleted: no event reaches it from now on.
    static void End(AsyncTarget* target);

    std::recursive_mutex m_lock;
    AsyncTarget* m_head = nullptr;
    uint64_t m_lastId = 0;
};

// Walks the targets of one player (all when player is null) in list order, holding the list's
// lock for its lifetime.
class AsyncTargetIterator {
public:
    explicit AsyncTargetIterator(CorePlayer* player);
    ~AsyncTargetIterator();
    AsyncTargetIterator(const AsyncTargetIterator&) = delete;
    AsyncTargetIterator& operator=(const AsyncTargetIterator&) = delete;
    // The next target, or null after the last.
    AsyncTarget* Next();

private:
    std::unique_lock<std::recursive_mutex> m_hold;
    CorePlayer* m_player;
    AsyncTarget* m_at;
};
