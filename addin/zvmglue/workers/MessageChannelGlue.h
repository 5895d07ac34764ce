#pragma once
// MessageChannel's native side: one world's wrapper of a WorkerChannel. The sending world's
// wrapper may send, the receiving world's may receive, and both hear "channelMessage" and
// "channelState" through their own worker's queue.

#include <cstdint>
#include <memory>

#include "vm/core/ClassClosure.h"
#include "vm/core/workers/WorkerChannel.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlayerZvmCore;

class MessageChannelObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNotSenderError = 3736;
    static constexpr int32_t kNotReceiverError = 3737;
    static constexpr int32_t kChannelClosedError = 3738;

    MessageChannelObject(VTable* vtable, ZvmObject* delegate);
    ~MessageChannelObject() override;

    // Meets its channel: sender or receiver by the calling world's isolate, registered as the
    // world's wrapper for it, and listening to it.
    void Bind(WorkerChannel* channel);
    WorkerChannel* channel() const { return m_channel.get(); }

    void Send(Atom value, int32_t limit);
    Atom Receive(bool block);
    void Close();

    // On this world's thread, posted by the channel's listener.
    void DeliverStateEvent();
    void DeliverMessageEvent();

    void ListenerAdded(String* type) override;
    void ListenerRemoved(String* type) override;

private:
    class Listener;
    // IOError 3738 when the channel is past `from` and this world still runs.
    void CheckClosed(int32_t from);

    FixedHeapRef<WorkerChannel> m_channel;
    int32_t m_lastState = WorkerChannel::kOpen;
    bool m_isSender = false;
    bool m_isReceiver = false;
    bool m_hasStateListener = false;
    bool m_hasMessageListener = false;
    int32_t m_pendingMessages = 0;
    std::unique_ptr<Listener> m_listener;
};

class MessageChannelClass final : public ClassClosure {
public:
    explicit MessageChannelClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {

// The world's wrapper of the channel, made, bound and registered on first need.
Atom ChannelWrapperOf(WorkerHost& host, WorkerChannel* channel);
// A new channel id from the process-wide counter.
int64_t NextChannelId();

}  // namespace zvmglue
