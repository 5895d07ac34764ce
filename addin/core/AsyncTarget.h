#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class AsyncTarget;
class CorePlayer;

// A message of a player's asynchronous queue: run on the player's thread against its target,
// found again by id, so a message for a target that is gone is only released.
class AsyncMessage {
public:
    virtual void Execute(AsyncTarget* target) = 0;
    virtual void Release() { delete this; }
    virtual ~AsyncMessage() = default;

    AsyncMessage* m_next = nullptr;
    uint64_t m_targetId = 0;
};

// Base of objects that receive asynchronous messages on their player's thread.
class AsyncTarget {
public:
    explicit AsyncTarget(CorePlayer* player);
    virtual ~AsyncTarget();
    AsyncTarget(const AsyncTarget&) = delete;
    AsyncTarget& operator=(const AsyncTarget&) = delete;

    virtual bool IsDeletable() const { return m_deletionAllowed && m_deleted; }
    virtual void OnDelete() {}
    virtual void* GetRelatedScriptObject() { return nullptr; }
    virtual void* GetRelatedStream() { return nullptr; }
    virtual void Shutdown() {}
    virtual void OnWait() {}

    // Marks the target deleted; the player's trash emptying deletes it once it allows deletion.
    void Delete();
    // Appends the message to the player's queue (the target's own when player is null); a
    // message to a deleted target is released at once.
    void PostMessage(AsyncMessage* message, CorePlayer* player = nullptr);

    uint64_t id() const { return m_id; }
    CorePlayer* player() const { return m_player; }
    bool deleted() const { return m_deleted; }
    bool deletionAllowed() const { return m_deletionAllowed; }

protected:
    void SetDeletionAllowed(bool allowed) { m_deletionAllowed = allowed; }

private:
    friend class AsyncTargetList;
    // Written by the target's own thread and read by the player's trash emptying.
    std::atomic<bool> m_deletionAllowed{true};
    std::atomic<bool> m_deleted{false};
    uint64_t m_id = 0;
    AsyncTarget* m_next = nullptr;
    CorePlayer* m_player;
    bool m_hasPlayer;
    uint64_t m_reserved = uint64_t{1} << 63;
};

// The process-wide list of targets.
class AsyncTargetList {
public:
    static AsyncTargetList& Instance();
    // The live target with that id, or null (deleted targets are not returned).
    AsyncTarget* Find(uint64_t id);
    void Add(AsyncTarget* target);
    void Remove(AsyncTarget* target);
    // Calls visit for every target of the player, under the list lock.
    template <class Visit>
    void ForEachOf(CorePlayer* player, Visit&& visit) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AsyncTarget* t = m_head; t != nullptr;) {
            AsyncTarget* next = t->m_next;
            if (t->m_player == player) visit(t);
            t = next;
        }
    }

private:
    std::recursive_mutex m_lock;
    AsyncTarget* m_head = nullptr;
    uint64_t m_counter = 0;
};
