#include "mediasdk/kernel/MessageQueue.h"

#include <cstdio>
#include <new>

namespace mediasdk::kernel {

Message* Message::make(int32_t type, void* data, Event* done) {
    return new (std::malloc(sizeof(Message))) Message(type, data, done);
}

MessageQueue::MessageQueue() : m_nonEmpty(false) {}
MessageQueue::~MessageQueue() = default;

void MessageQueue::lock() { m_mutex.lock(); }
void MessageQueue::unlock() { m_mutex.unlock(); }

void MessageQueue::updateEvent() {
    if (m_messages.count() > 0)
        m_nonEmpty.set();
    else
        m_nonEmpty.reset();
}

void MessageQueue::deliver(int32_t type, void* data, bool wait, bool urgent) {
    Event* done = wait ? new (std::malloc(sizeof(Event))) Event(true) : nullptr;
    Message* message = Message::make(type, data, done);
    m_mutex.lock();
    const bool queued = m_messages.insertAt(urgent ? 0 : m_messages.count(), message);
    updateEvent();
    m_mutex.unlock();
    if (!queued) {
        // A full queue cannot take the message: say so rather than wait for a reply that never comes.
        std::fprintf(stderr, "message queue full: message of type %d dropped\n", type);
    } else if (wait) {
        done->wait(kWaitForever);
    }
    if (done) {
        done->~Event();
        std::free(done);
    }
    if (!queued || wait) message->destroy();
}

void MessageQueue::send(int32_t type, void* data) { deliver(type, data, true, false); }
void MessageQueue::post(int32_t type, void* data) { deliver(type, data, false, false); }
void MessageQueue::sendUrgent(int32_t type, void* data) { deliver(type, data, true, true); }
void MessageQueue::postUrgent(int32_t type, void* data) { deliver(type, data, false, true); }

Message* MessageQueue::receive(int64_t timeout) {
    if (!m_nonEmpty.wait(timeout)) return nullptr;
    MutexLocker locker(&m_mutex);
    if (m_messages.count() == 0) {
        m_nonEmpty.reset();
        return nullptr;
    }
    Message* message = m_messages[0];
    m_messages.removeAt(0);
    updateEvent();
    return message;
}

void MessageQueue::reply(Message* message) {
    if (message->doneEvent())
        message->doneEvent()->set();
    else
        message->destroy();
}

uint32_t MessageQueue::count() { return m_messages.count(); }
Message* MessageQueue::at(uint32_t index) { return m_messages[index]; }
void MessageQueue::replaceAt(uint32_t index, Message* message) { m_messages[index] = message; }

void MessageQueue::removeAt(uint32_t index) {
    m_messages.removeAt(index);
    updateEvent();
}

bool MessageQueue::insertAt(uint32_t index, Message* message) {
    const bool inserted = m_messages.insertAt(index, message);
    updateEvent();
    return inserted;
}

bool MessageQueue::append(Message* message) { return insertAt(m_messages.count(), message); }

void MessageQueue::clear() {
    m_messages.clear();
    updateEvent();
}

}  // namespace mediasdk::kernel
