#include "mediasdk/kernel/DispatchTimer.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace mediasdk::kernel {

// One worker thread keeps every started timer by its next due time on the monotonic clock.
class DispatchWorker {
public:
    using Clock = std::chrono::steady_clock;

    static DispatchWorker& instance() {
        static DispatchWorker worker;
        return worker;
    }

    // The callback, its data and the repeat flag are taken only by a timer that is not started;
    // a started one keeps them and is re-armed with the new interval.
    void start(DispatchTimer* timer, int64_t interval, DispatchTimer::Callback callback, bool repeat, void* userData) {
        std::unique_lock lock(m_mutex);
        Entry* entry = static_cast<Entry*>(timer->m_source);
        if (!entry) {
            entry = new Entry{timer, 0, {}, false, false};
            timer->m_source = entry;
            timer->m_callback = callback;
            timer->m_userData = userData;
            timer->m_repeat = repeat;
        } else if (entry->queued) {
            m_due.erase(entry->position);
        }
        // A running entry is not queued; queueing it here tells the worker it was restarted.
        entry->interval = interval;
        entry->position = m_due.emplace(Clock::now() + std::chrono::nanoseconds(interval), entry);
        entry->queued = true;
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
    }

    void stop(DispatchTimer* timer) {
        std::unique_lock lock(m_mutex);
        auto* entry = static_cast<Entry*>(timer->m_source);
        if (!entry) return;
        if (m_running == entry && std::this_thread::get_id() == m_thread.get_id()) {
            m_runningStopped = true;  // stopped from its own callback: the worker leaves the entry alone
        } else {
            // Wait for a running callback. The worker may free the entry (a one-shot that ran) or
            // the timer may be restarted meanwhile, so the entry is looked up again each time;
            // a repeating one is marked so that the worker does not queue it again.
            m_idle.wait(lock, [&] {
                auto* current = static_cast<Entry*>(timer->m_source);
                if (!current || current != m_running) return true;
                current->stopping = true;
                return false;
            });
            entry = static_cast<Entry*>(timer->m_source);
            if (!entry) return;
        }
        if (entry->queued) m_due.erase(entry->position);
        delete entry;
        timer->m_source = nullptr;
    }

    bool active(const DispatchTimer* timer) {
        std::unique_lock lock(m_mutex);
        return timer->m_source != nullptr;
    }

    ~DispatchWorker() {
        {
            std::unique_lock lock(m_mutex);
            m_quit = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct Entry;
    using Queue = std::multimap<Clock::time_point, Entry*>;
    struct Entry {
        DispatchTimer* timer;
        int64_t interval;
        Queue::iterator position;
        bool queued;    // position is in m_due
        bool stopping;  // stop() waits for its running callback
    };

    void run() {
        pthread_setname_np(pthread_self(), "DispatchTimers");
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            const Clock::time_point due = first->first;  // the entry may go while we wait
            if (due > Clock::now()) {
                m_wake.wait_until(lock, due);
                continue;
            }
            Entry* entry = first->second;
            m_due.erase(first);
            entry->queued = false;
            DispatchTimer* timer = entry->timer;
            m_running = entry;
            m_runningStopped = false;
            const DispatchTimer::Callback callback = timer->m_callback;
            void* userData = timer->m_userData;
            lock.unlock();
            callback(userData);
            lock.lock();
            m_running = nullptr;
            // After the callback the entry is still the timer's unless the callback stopped it.
            if (!m_runningStopped && !entry->queued) {  // queued again: restarted meanwhile
                if (!timer->m_repeat) {
                    timer->m_source = nullptr;
                    delete entry;
                } else if (!entry->stopping) {
                    entry->position = m_due.emplace(Clock::now() + std::chrono::nanoseconds(entry->interval), entry);
                    entry->queued = true;
                }  // else the waiting stop() frees it
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Queue m_due;
    Entry* m_running = nullptr;
    bool m_runningStopped = false;
    bool m_quit = false;
    std::thread m_thread;
};

DispatchTimer* DispatchTimer::create(const int64_t* interval, Callback callback, bool repeat, void* userData) {
    auto* timer = new (std::malloc(sizeof(DispatchTimer))) DispatchTimer();
    timer->start(interval, callback, repeat, userData);
    return timer;
}

void DispatchTimer::destroy(DispatchTimer* timer) {
    if (!timer) return;
    timer->~DispatchTimer();
    std::free(timer);
}

DispatchTimer::~DispatchTimer() { stop(); }

void DispatchTimer::start(const int64_t* interval, Callback callback, bool repeat, void* userData) {
    DispatchWorker::instance().start(this, *interval, callback, repeat, userData);
}

void DispatchTimer::stop() { DispatchWorker::instance().stop(this); }

bool DispatchTimer::isActive() const { return DispatchWorker::instance().active(this); }

}  // namespace mediasdk::kernel
