#include "vm/core/workers/WorkerChannel.h"

#include <algorithm>

#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/TelemetrySpans.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

// systemAlloc's flag for zero-filled memory.
constexpr int kZeroed = 1;

// A span on the caller's engine's telemetry, when it runs in an engine.
OpenTelemetrySpan openSpan(Isolate* caller) {
    ZvmCore* core = caller->core();
    return core != nullptr ? openTelemetrySpan(core) : OpenTelemetrySpan{};
}

}  // namespace

// ---- ChannelQueue.

ChannelQueue::ChannelQueue()
    : m_slots(static_cast<ChannelItem**>(zvm::systemAlloc(sizeof(ChannelItem*) * kGrowth, kZeroed))) {}

ChannelQueue::~ChannelQueue() {
    ChannelItem* item = nullptr;
    while (take(&item)) delete item;
    zvm::systemFree(m_slots);
}

void ChannelQueue::put(ChannelItem* item) {
    if (m_hasItems && m_readIndex == m_writeIndex) {
        if (m_capacity > kMaxCapacity - kGrowth) zvm::GCHeap::signalObjectTooLarge();
        const int32_t capacity = m_capacity + kGrowth;
        auto* slots = static_cast<ChannelItem**>(zvm::systemAlloc(sizeof(ChannelItem*) * capacity, kZeroed));
        // Oldest first from slot 0.
        for (int32_t i = 0; i < m_capacity; ++i) slots[i] = m_slots[(m_readIndex + i) % m_capacity];
        zvm::systemFree(m_slots);
        m_slots = slots;
        m_readIndex = 0;
        m_writeIndex = m_capacity;
        m_capacity = capacity;
    }
    m_slots[m_writeIndex] = item;
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
    m_hasItems = true;
}

bool ChannelQueue::take(ChannelItem** item) {
    if (isEmpty()) return false;
    *item = m_slots[m_readIndex];
    m_slots[m_readIndex] = nullptr;
    m_readIndex = (m_readIndex + 1) % m_capacity;
    if (m_readIndex == m_writeIndex) m_hasItems = false;
    return true;
}

int32_t ChannelQueue::size() const {
    if (isEmpty()) return 0;
    if (m_readIndex == m_writeIndex) return m_capacity;
    if (m_writeIndex > m_readIndex) return m_writeIndex - m_readIndex;
    return m_writeIndex - m_readIndex + m_capacity;
}

// ---- WorkerChannel.

WorkerChannel::WorkerChannel(int64_t channelId, int32_t senderId, int32_t receiverId)
    : m_channelId(channelId), m_senderId(senderId), m_receiverId(receiverId) {}

WorkerChannel::~WorkerChannel() = default;

void WorkerChannel::destroy() { delete this; }

void WorkerChannel::tellState(int32_t newState) {
    // From the highest index down: a listener may leave while it is told.
    for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->stateChanged(newState);
}

bool WorkerChannel::send(Isolate* caller, ChannelItem* item, int32_t limit) {
    OpenTelemetrySpan span = openSpan(caller);
    WaitNode node;
    InterruptibleWait wait;
    wait.enter(&node, &m_monitor, caller);
    bool sent = true;
    if (limit >= 1) {
        while (m_queue.size() >= limit && m_state == kOpen) {
            wait.wait(InterruptibleWait::kNoLimit);
            if (wait.interrupted) break;
        }
        sent = !wait.interrupted && m_state == kOpen;
    }
    if (sent) {
        m_queue.put(item);
        item = nullptr;
        for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->messageSent();
        m_monitor.notifyAll();
        if (limit == 0) {
            while (!m_queue.isEmpty() && m_state == kOpen) {
                wait.wait(InterruptibleWait::kNoLimit);
                if (wait.interrupted) break;
            }
            sent = !wait.interrupted && m_queue.isEmpty();
        }
    }
    wait.leave();
    delete item;
    closeTelemetrySpan(span, ".player.message.send");
    return sent;
}

bool WorkerChannel::receive(Isolate* caller, bool block, ChannelItem** item) {
    OpenTelemetrySpan span = openSpan(caller);
    WaitNode node;
    InterruptibleWait wait;
    wait.enter(&node, &m_monitor, caller);
    bool taken = false;
    // One wait only: a wake-up by a close, a send or an interruption is consumed once.
    if (m_queue.isEmpty() && block && m_state == kOpen) wait.wait(InterruptibleWait::kNoLimit);
    if (!wait.interrupted) taken = m_queue.take(item);
    if (taken) {
        if (m_state == kClosing && m_queue.isEmpty()) {
            m_state = kClosed;
            tellState(kClosed);
        }
        m_monitor.notifyAll();
    }
    wait.leave();
    closeTelemetrySpan(span, ".player.message.receive");
    return taken;
}

void WorkerChannel::close() {
    m_monitor.monitor().lock();
    if (m_state == kOpen) {
        m_state = m_queue.isEmpty() ? kClosed : kClosing;
        tellState(m_state);
    }
    // Every blocked sender and receiver looks at the state again.
    m_monitor.notifyAll();
    m_monitor.monitor().unlock();
}

bool WorkerChannel::messageAvailable() {
    m_monitor.monitor().lock();
    const bool available = !m_queue.isEmpty();
    m_monitor.monitor().unlock();
    return available;
}

int32_t WorkerChannel::state() {
    m_monitor.monitor().lock();
    const int32_t state = m_state;
    m_monitor.monitor().unlock();
    return state;
}

int32_t WorkerChannel::queuedCount() {
    m_monitor.monitor().lock();
    const int32_t count = m_queue.size();
    m_monitor.monitor().unlock();
    return count;
}

void WorkerChannel::addListener(ChannelListener* listener) {
    m_monitor.monitor().lock();
    m_listeners.push_back(listener);
    m_monitor.monitor().unlock();
}

void WorkerChannel::removeListener(ChannelListener* listener) {
    m_monitor.monitor().lock();
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    m_monitor.monitor().unlock();
}

// ---- ChannelRefItem.

Atom ChannelRefItem::getAtom(WorkerHost& host) { return m_maker(host, m_channel.get()); }
