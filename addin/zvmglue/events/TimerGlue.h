#pragma once
// Script timers: Timer's native instance runs as an interval of the player's interval manager
// (a TimerIntervalRecord that calls the timer's tick closure when due), TimerEvent's native part,
// and ScriptIntervals, the interval manager and clock the host gives its timers.

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/IntervalMgr.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/IntervalTimer.h"
#include "zvmglue/events/PlayerIntervalClock.h"
#include "zvmglue/host/ScriptHostPackage.h"

class ExecContext;
class CorePlayer;
class TimerIntervalRecord;

// The player's interval manager as the script timers see it: the player's own when it has one,
// otherwise one the host makes and hands to the player (which fires it from its frame loop) for
// as long as the host lives (the events package's state in the host). The player's clock and
// frame schedule decide when a timer is due.
class ScriptIntervals final : public PlayerIntervalClock, public HostPackageState {
public:
    explicit ScriptIntervals(CorePlayer* player);
    ~ScriptIntervals() override;
    ScriptIntervals(const ScriptIntervals&) = delete;
    ScriptIntervals& operator=(const ScriptIntervals&) = delete;

    IntervalMgr* list() const { return m_list; }
    // The records running in the manager; those still there when the host goes (a manager it
    // does not own) are cut off from it.
    void Add(TimerIntervalRecord* record) { m_records.insert(record); }
    void Forget(TimerIntervalRecord* record) { m_records.erase(record); }

private:
    std::unique_ptr<IntervalMgr> m_own;
    IntervalMgr* m_list;
    std::unordered_set<TimerIntervalRecord*> m_records;
};

class TimerObject final : public EventDispatcherObject {
public:
    TimerObject(VTable* vtable, ZvmObject* delegate);
    ~TimerObject() override;

    bool running() const { return m_interval != nullptr; }
    // Starts the timer at the delay (truncated to whole milliseconds) with the closure it calls
    // when due; nothing when it runs already.
    void Start(double delay, ZvmObject* closure);
    void Stop();
    // "timer" to the listeners, when there are any; then a redraw when one of them asked for it.
    void TimerDispatch();

    ZvmObject* closure() const { return m_closure; }
    // The record's link, cleared by the record as it goes.
    void ForgetInterval(const TimerIntervalRecord* record) {
        if (m_interval == record) m_interval = nullptr;
    }

private:
    // Plain memory owned by the interval manager; each side clears the other's link as it goes.
    TimerIntervalRecord* m_interval = nullptr;
    // The code that made the timer (null: the content's): its security context is the timer's.
    // A code context outlives its movie, and one whose movie went gives the content's context.
    const ExecContext* m_code = nullptr;
#define TIMER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_closure)
    ZVM_GC_FIELDS(EventDispatcherObject, TIMER_OBJECT_FIELDS)
};

// A running timer in the interval manager. While it exists it keeps its timer alive, so that a
// started timer goes on firing after script dropped its last reference to it.
class TimerIntervalRecord final : public IntervalTimer {
public:
    TimerIntervalRecord(TimerObject* timer, zvm::GC* gc, ScriptIntervals* intervals, const ScriptPlayer* ownerMovie,
                        SecurityContext* context, double period);
    ~TimerIntervalRecord() override;
    TimerIntervalRecord(const TimerIntervalRecord&) = delete;
    TimerIntervalRecord& operator=(const TimerIntervalRecord&) = delete;

    using IntervalTimer::Fire;
    // Calls the tick closure; its errors are reported as uncaught and the pass goes on.
    void Fire() override;
    void* Resolve() override;
    // The owner movie went: a setInterval or setTimeout timer drops itself from its list
    // (its clearArrayEntry); then the record lets go of the timer.
    void OnCancel() override;
    // The timer no longer runs this record.
    void ForgetTimer();
    // Its host is going: the record never fires again (its manager frees it).
    void Orphan();

private:
    ScriptIntervals* m_intervals;
    TimerObject* m_timer;
    zvm::GCRoot m_root;
};

class TimerClass final : public ClassClosure {
public:
    explicit TimerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class TimerEventObject final : public EventObject {
public:
    TimerEventObject(VTable* vtable, ZvmObject* delegate) : EventObject(vtable, delegate) {}
};

class TimerEventClass final : public ClassClosure {
public:
    explicit TimerEventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
