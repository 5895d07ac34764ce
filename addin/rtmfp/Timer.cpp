#include "rtmfp/Timer.h"

namespace {
bool sameTimer(const void* a, const void* b) { return a == b; }
}  // namespace

Timer::Timer(Callback callback, void* argument, bool retainArgument)
    : m_callback(callback), m_argument(argument), m_retainsArgument(retainArgument) {
    if (retainArgument) RtmfpObject::retainIfAny(argument);
}

Timer::~Timer() {
    if (m_retainsArgument) RtmfpObject::releaseIfAny(m_argument);
}

bool Timer::compareOrder(const void* a, const void* b) {
    const auto* ta = static_cast<const Timer*>(a);
    const auto* tb = static_cast<const Timer*>(b);
    if (ta->m_fireTime != tb->m_fireTime) return isBefore(ta->m_fireTime, tb->m_fireTime);
    return ta->serial() < tb->serial();
}

bool Timer::setFireTime(uint32_t time) {
    if (isCancelled()) return false;
    TimerList* list = m_list;
    if (list == nullptr) {
        m_fireTime = time;
        return true;
    }
    // The key of the sorted set changes: out, then back in.
    RtmfpObject* self = retain();
    list->remove(this);
    m_fireTime = time;
    m_flags |= kRescheduled;
    const bool ok = list->insert(this);
    if (!ok) m_list = nullptr;
    self->release();
    return ok;
}

bool Timer::setNextFireIn(uint32_t delay) {
    if (m_list == nullptr) return false;
    return setFireTime(m_list->now() + delay);
}

void Timer::cancel() {
    m_flags |= kCancelled;
    if (m_list != nullptr) {
        TimerList* list = m_list;
        m_list = nullptr;
        RtmfpObject* self = retain();
        list->remove(this);
        self->release();
    }
}

void Timer::fire(uint32_t now) {
    if (m_callback != nullptr) m_callback(this, now, m_argument);
}

TimerList::TimerList()
    : m_timers(Timer::compareOrder, sameTimer, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny, true) {}

TimerList::~TimerList() {
    for (Timer* timer = first(); timer != nullptr; timer = first()) {
        timer->m_list = nullptr;
        m_timers.removeFirst();
    }
}

bool TimerList::insert(Timer* timer) {
    if (!m_timers.add(timer)) return false;
    timer->m_list = this;
    changed();
    return true;
}

void TimerList::remove(Timer* timer) {
    if (m_timers.removeIdentical(timer)) changed();
}

bool TimerList::schedule(TimerList* list, Timer* timer, uint32_t delay, int32_t period) {
    if (list == nullptr || timer == nullptr || period < 0 || timer->isCancelled()) return false;
    timer->m_period = period;
    if (timer->m_list != nullptr && timer->m_list != list) return false;
    const uint32_t time = list->now() + delay;
    if (timer->m_list == list) return timer->setFireTime(time);
    timer->m_fireTime = time;
    return list->insert(timer);
}

uint32_t TimerList::timeToNext(uint32_t cap) const {
    const Timer* timer = first();
    if (timer == nullptr) return cap;
    const uint32_t now = this->now();
    if (!Timer::isBefore(now, timer->m_fireTime)) return 0;
    const uint32_t remaining = timer->m_fireTime - now;
    return remaining < cap ? remaining : cap;
}

bool TimerList::nextFireTime(uint32_t* time) const {
    const Timer* timer = first();
    if (timer == nullptr) return false;
    if (time != nullptr) *time = timer->m_fireTime;
    return true;
}

int32_t TimerList::fireDue() {
    const uint32_t now = this->now();
    int32_t fired = 0;
    // A timer that its callback put back at a time already due waits for the next call, so that
    // one call always ends.
    const uint32_t round = ++m_round == 0 ? ++m_round : m_round;
    for (Timer* timer = first(); timer != nullptr && !Timer::isBefore(now, timer->m_fireTime); timer = first()) {
        if (timer->m_firedInRound == round) break;
        timer->m_firedInRound = round;
        timer->retain();
        m_timers.removeFirst();
        changed();
        if (!timer->isCancelled()) {
            timer->m_flags &= ~Timer::kRescheduled;
            timer->fire(now);
        }
        const bool keepsSchedule = (timer->m_flags & (Timer::kCancelled | Timer::kRescheduled)) != 0;
        if (!keepsSchedule) {
            timer->m_list = nullptr;
            if (timer->m_period > 0) {
                // Missed periods are skipped, not fired again.
                do {
                    timer->m_fireTime += static_cast<uint32_t>(timer->m_period);
                } while (!Timer::isBefore(now, timer->m_fireTime));
                insert(timer);
            }
        }
        timer->release();
        ++fired;
    }
    return fired;
}
