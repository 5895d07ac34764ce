#include "mediasdk/kernel/TimerManager.h"

#include <cstdio>
#include <new>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk::kernel {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr uint32_t kPoolLimit = 10;
constexpr uint8_t kTimerThreadPriority = 1;

void deleteRecord(TimerRecord* record) { std::free(record); }

TimerRecord* newRecord(int64_t due, int64_t period, MessageQueue* target, uint32_t id, bool repeat) {
    auto* r = static_cast<TimerRecord*>(std::malloc(sizeof(TimerRecord)));
    *r = TimerRecord{due, period, target, id, repeat};
    return r;
}

}  // namespace

void TimerFiring::release() { m_owner->returnFiring(this); }

void TimerFiring::destroy() {
    this->~TimerFiring();
    std::free(this);
}

TimerLists::~TimerLists() {
    for (uint32_t i = 0; i < m_monotonic.count(); ++i) deleteRecord(m_monotonic[i]);
    for (uint32_t i = 0; i < m_clock.count(); ++i) deleteRecord(m_clock[i]);
}

// After the records with the same due time, so equal due times fire in the order added.
void TimerLists::insert(Array<TimerRecord*>& list, TimerRecord* record) {
    uint32_t at = 0;
    while (at < list.count() && list[at]->due <= record->due) ++at;
    if (!list.insertAt(at, record)) {
        std::fprintf(stderr, "TimerManager: timer %u dropped, the list is full\n", record->id);
        deleteRecord(record);
    }
}

void TimerLists::addMonotonic(TimerRecord* record) { insert(m_monotonic, record); }

void TimerLists::placeClock(TimerRecord* r, int64_t m, int64_t w, FiringSink& sink) {
    if (w < r->due) {
        insert(m_clock, r);
        return;
    }
    const int64_t dueSeconds = r->due / kNanosPerSecond;
    if (dueSeconds > kSecondsPerDay - 1) {
        // An absolute UTC time already passed.
        sink.fire(*r, m, w);
        if (!r->repeat) {
            deleteRecord(r);
            return;
        }
    }
    r->due = (r->due / kNanosPerSecond + (w / kNanosPerSecond / kSecondsPerDay) * kSecondsPerDay) * kNanosPerSecond;
    if (r->due < w) r->due += kSecondsPerDay * kNanosPerSecond;
    insert(m_clock, r);
}

void TimerLists::fireList(Array<TimerRecord*>& list, int64_t now, int64_t m, int64_t w, FiringSink& sink) {
    while (list.count() > 0 && list[0]->due <= now) {
        TimerRecord* r = list[0];
        list.removeAt(0);
        sink.fire(*r, m, w);
        if (r->repeat) {
            // Periods count from the firing, not from the previous due time.
            r->due = now + r->period;
            insert(list, r);
        } else {
            deleteRecord(r);
        }
    }
}

void TimerLists::fireDue(int64_t m, int64_t w, FiringSink& sink) {
    fireList(m_monotonic, m, m, w, sink);
    fireList(m_clock, w, m, w, sink);
}

int64_t TimerLists::timeout(int64_t m, int64_t w) const {
    int64_t timeout = kWaitForever;
    if (m_monotonic.count() > 0) {
        timeout = m_monotonic[0]->due - m;
        if (timeout <= 0) timeout = 1;
    }
    if (m_clock.count() > 0) {
        int64_t d = m_clock[0]->due - w;
        if (d <= 0) d = 1;
        if (m_monotonic.count() == 0 || d < timeout) timeout = d;
    }
    return timeout;
}

void TimerLists::cancel(uint32_t id, MessageQueue* target) {
    for (Array<TimerRecord*>* list : {&m_monotonic, &m_clock}) {
        for (uint32_t i = list->count(); i-- > 0;) {
            TimerRecord* r = (*list)[i];
            if (r->id != id) continue;
            if (r->target == target) {
                list->removeAt(i);
                deleteRecord(r);
            }
            return;
        }
    }
}

TimerManager::TimerManager(IKernel* kernel)
    : m_kernel(kernel), m_inbox(kernel->createMessageQueue()), m_messageType(int32_t(kernel->nextId())) {
    Thread::create(&m_thread);
    Thread::setPriority(&m_thread, kTimerThreadPriority);
    Thread::start(&m_thread, "TimerManager", &TimerManager::threadEntry, this);
}

TimerManager::~TimerManager() { stop(); }

void TimerManager::threadEntry(Thread*, void* manager) { static_cast<TimerManager*>(manager)->run(); }

void TimerManager::run() {
    int64_t timeout = kWaitForever;
    for (;;) {
        if (Message* message = m_inbox->receive(timeout)) {
            bool stopping = false;
            switch (message->type()) {
            case kAddMonotonic: m_lists.addMonotonic(static_cast<TimerRecord*>(message->data())); break;
            case kAddClock: {
                int64_t m = 0;
                int64_t w = 0;
                m_kernel->monotonicNow(&m);
                m_kernel->wallClockNow(&w);
                m_lists.placeClock(static_cast<TimerRecord*>(message->data()), m, w, *this);
                break;
            }
            case kCancel: {
                const auto* request = static_cast<const CancelRequest*>(message->data());
                m_lists.cancel(request->id, request->target);
                break;
            }
            case kStop: stopping = true; break;
            default: break;
            }
            m_inbox->reply(message);
            if (stopping) return;
        }
        int64_t m = 0;
        int64_t w = 0;
        m_kernel->monotonicNow(&m);
        m_kernel->wallClockNow(&w);
        m_lists.fireDue(m, w, *this);
        m_kernel->monotonicNow(&m);
        m_kernel->wallClockNow(&w);
        timeout = m_lists.timeout(m, w);
    }
}

TimerFiring* TimerManager::takeFiring() {
    {
        MutexLocker locker(&m_poolLock);
        if (m_pool.count() > 0) {
            TimerFiring* firing = m_pool[m_pool.count() - 1];
            m_pool.removeAt(m_pool.count() - 1);
            return firing;
        }
    }
    return new (std::malloc(sizeof(TimerFiring))) TimerFiring();
}

void TimerManager::returnFiring(TimerFiring* firing) {
    {
        MutexLocker locker(&m_poolLock);
        if (m_pool.count() < kPoolLimit && m_pool.append(firing)) return;
    }
    firing->destroy();
}

void TimerManager::fire(const TimerRecord& record, int64_t m, int64_t w) {
    TimerFiring* firing = takeFiring();
    firing->m_monotonic = m;
    firing->m_wall = w;
    firing->m_id = record.id;
    firing->m_owner = this;
    record.target->post(m_messageType, firing);
}

uint32_t TimerManager::addTimer(int64_t delay, MessageQueue* target, bool repeat) {
    int64_t now = 0;
    m_kernel->monotonicNow(&now);
    const uint32_t id = m_kernel->nextId();
    m_inbox->send(kAddMonotonic, newRecord(now + delay, delay, target, id, repeat));
    return id;
}

uint32_t TimerManager::addClockTimer(int64_t time, MessageQueue* target, int64_t period) {
    const uint32_t id = m_kernel->nextId();
    m_inbox->send(kAddClock, newRecord(time, period, target, id, period != 0));
    return id;
}

void TimerManager::cancelTimer(uint32_t id, MessageQueue* target) {
    CancelRequest request{id, target};
    m_inbox->send(kCancel, &request);
    if (!target) return;
    target->lock();
    for (uint32_t i = target->count(); i-- > 0;) {
        Message* message = target->at(i);
        if (message->type() != m_messageType) continue;
        auto* firing = static_cast<TimerFiring*>(message->data());
        if (firing->timerId() != id) continue;
        returnFiring(firing);
        target->removeAt(i);
        target->reply(message);
    }
    target->unlock();
}

void TimerManager::clockChanged() { m_inbox->post(kClockChanged, nullptr); }

void TimerManager::stop() {
    m_inbox->post(kStop, nullptr);
    Thread::join(&m_thread, kWaitForever);
    m_kernel->destroyMessageQueue(m_inbox);
    Thread::destroy(&m_thread);
    while (m_pool.count() > 0) {
        TimerFiring* firing = m_pool[m_pool.count() - 1];
        m_pool.removeAt(m_pool.count() - 1);
        firing->destroy();
    }
}

}  // namespace mediasdk::kernel
