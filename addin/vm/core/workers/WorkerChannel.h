#pragma once
// A one-way message channel between two workers: the two isolate ids, a queue of channel items,
// the state (open, closing, closed), a monitor on which blocked senders and receivers wait, and
// one listener per script wrapper. Lives outside every heap; wrappers and channel items count it.
//
// Every operation holds the monitor's lock. Listeners are told with it held: they only post work
// to their own worker's queue.

#include <cstdint>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/ConditionMonitor.h"

class WorkerHost;

// Messages in arrival order; a slot may hold null (the item of undefined). Grows by 16 slots.
class ChannelQueue {
public:
    static constexpr int32_t kGrowth = 16;
    static constexpr int32_t kMaxCapacity = 0x1FFFFFFF;

    ChannelQueue();
    ~ChannelQueue();
    ChannelQueue(const ChannelQueue&) = delete;
    ChannelQueue& operator=(const ChannelQueue&) = delete;

    void put(ChannelItem* item);
    // False when empty; otherwise the oldest item (possibly null) moves to `item`.
    bool take(ChannelItem** item);
    int32_t size() const;
    bool isEmpty() const { return m_readIndex == m_writeIndex && !m_hasItems; }
    int32_t capacity() const { return m_capacity; }

private:
    bool m_hasItems = false;
    ChannelItem** m_slots;
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    int32_t m_capacity = kGrowth;
};

// What a wrapper hears; called on the thread that changed the channel, with its lock held.
class ChannelListener {
public:
    virtual ~ChannelListener() = default;
    virtual void stateChanged(int32_t newState) = 0;
    virtual void messageSent() = 0;
};

class WorkerChannel : public FixedHeapRCObject {
public:
    enum State : int32_t { kOpen = 0, kClosing = 1, kClosed = 2 };

    WorkerChannel(int64_t channelId, int32_t senderId, int32_t receiverId);
    void destroy() override;

    int64_t channelId() const { return m_channelId; }
    int32_t senderId() const { return m_senderId; }
    int32_t receiverId() const { return m_receiverId; }

    // Both record their telemetry spans (".player.message.send", ".player.message.receive") on
    // the caller's engine.
    // The item (owned from now on; null for undefined) is made by the caller before, so that a
    // writer error leaves nothing behind. limit < 0 sends at once; >= 1 first waits while that
    // many are queued; 0 then waits until the queue is drained. False when the channel was not
    // open or the wait was interrupted.
    bool send(Isolate* caller, ChannelItem* item, int32_t limit);
    // True when a message was taken (into `item`, possibly null); false when nothing came (or,
    // blocking, the channel stopped being open or the caller was told to stop). The caller turns
    // the item into a value outside the lock.
    bool receive(Isolate* caller, bool block, ChannelItem** item);
    void close();
    bool messageAvailable();
    int32_t state();
    int32_t queuedCount();
    // Threads blocked in send or receive now.
    int32_t waiters() { return m_monitor.waiters(); }
    void addListener(ChannelListener* listener);
    void removeListener(ChannelListener* listener);

private:
    ~WorkerChannel() override;
    // With the lock held.
    void tellState(int32_t newState);

    const int64_t m_channelId;
    const int32_t m_senderId;
    const int32_t m_receiverId;
    ConditionMonitor m_monitor;
    int32_t m_state = kOpen;                    // guarded by m_monitor
    ChannelQueue m_queue;                       // guarded by m_monitor
    std::vector<ChannelListener*> m_listeners;  // guarded by m_monitor
};

// A MessageChannel value on its way to another worker: the channel itself, found again as the
// receiving world's one wrapper for it.
class ChannelRefItem : public ChannelItem {
public:
    using WrapperMaker = Atom (*)(WorkerHost& host, WorkerChannel* channel);
    ChannelRefItem(WorkerChannel* channel, WrapperMaker maker) : m_channel(channel), m_maker(maker) {}
    Atom getAtom(WorkerHost& host) override;

private:
    FixedHeapRef<WorkerChannel> m_channel;
    WrapperMaker m_maker;
};
