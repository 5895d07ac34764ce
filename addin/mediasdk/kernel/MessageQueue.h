#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

// Messages between kernel threads: a send waits for the receiver's reply, a post does not.
namespace mediasdk::kernel {

class Message {
public:
    Message(int32_t type, void* data, Event* done) : m_type(type), m_data(data), m_done(done) {}
    virtual int32_t type() const { return m_type; }
    virtual void* data() const { return m_data; }
    virtual void unused() {}
    virtual void destroy() {
        this->~Message();
        std::free(this);
    }
    Event* doneEvent() const { return m_done; }

    static Message* make(int32_t type, void* data, Event* done);

protected:
    virtual ~Message() = default;

private:
    int32_t m_type;
    void* m_data;
    Event* m_done;
};

// The operations from count() to clear() take no lock: callers bracket them with lock() and
// unlock(). Every change keeps the non-empty event set exactly while messages are queued.
class MessageQueue {
public:
    MessageQueue();
    virtual ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    virtual void lock();
    virtual void unlock();
    virtual void send(int32_t type, void* data);
    virtual void post(int32_t type, void* data);
    virtual void sendUrgent(int32_t type, void* data);
    virtual void postUrgent(int32_t type, void* data);
    // Null when the timeout passes with nothing queued.
    virtual Message* receive(int64_t timeout);
    virtual void reply(Message* message);
    virtual uint32_t count();
    virtual Message* at(uint32_t index);
    virtual void replaceAt(uint32_t index, Message* message);
    virtual void removeAt(uint32_t index);
    // False when the queue is full (131,072 messages).
    [[nodiscard]] virtual bool insertAt(uint32_t index, Message* message);
    [[nodiscard]] virtual bool append(Message* message);
    virtual void clear();

private:
    void deliver(int32_t type, void* data, bool wait, bool urgent);
    void updateEvent();

    Mutex m_mutex;
    Event m_nonEmpty;
    Array<Message*> m_messages;
};

}  // namespace mediasdk::kernel
