// Script timers on the player's interval manager.
#include "zvmglue/events/TimerGlue.h"

#include <cmath>
#include <mutex>

#include "core/CorePlayer/CorePlayer.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/events/EventsPackage.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// The package of the timers, whose internal members the records call.
constexpr const char* kTimerPackage = "zorvel.utils";

}  // namespace

// ---- ScriptIntervals.

ScriptIntervals::ScriptIntervals(CorePlayer* player) : PlayerIntervalClock(player), m_list(player->intervals) {
    if (m_list == nullptr) {
        m_own = std::make_unique<IntervalMgr>(this, nullptr);
        m_list = m_own.get();
        player->intervals = m_list;
    }
}

ScriptIntervals::~ScriptIntervals() {
    // Records in a manager of someone else's would outlive the host and its timers.
    for (TimerIntervalRecord* record : m_records) record->Orphan();
    m_records.clear();
    if (m_own != nullptr && player()->intervals == m_own.get()) player()->intervals = nullptr;
    // The records go with the manager; each one unlinks its timer.
    m_own.reset();
}

// ---- TimerIntervalRecord.

TimerIntervalRecord::TimerIntervalRecord(TimerObject* timer, zvm::GC* gc, ScriptIntervals* intervals,
                                         const ScriptPlayer* ownerMovie, SecurityContext* context, double period)
    : IntervalTimer(true, intervals, intervals->list(), ownerMovie, context, period), m_intervals(intervals),
      m_timer(timer), m_root(gc, &m_timer, sizeof m_timer) {
    m_intervals->Add(this);
}

TimerIntervalRecord::~TimerIntervalRecord() {
    if (m_intervals != nullptr) m_intervals->Forget(this);
    ForgetTimer();
}

void TimerIntervalRecord::Orphan() {
    cancelled = true;
    ForgetTimer();
    m_intervals = nullptr;
}

void TimerIntervalRecord::OnCancel() {
    TimerObject* timer = m_timer;
    auto* host = timer != nullptr ? PlayerCoreOf(timer->core()) : nullptr;
    // A host going away takes the lists with it; nothing of its script runs any more.
    if (host != nullptr && !host->tearingDown()) {
        ZvmCore* vm = timer->core();
        Namespace* ns = vm->internNamespace(vm->newNamespaceOfKind(
            vm->internConstantString(kTimerPackage), static_cast<uint32_t>(NamespaceKind::PackageInternal)));
        Multiname name(ns, vm->internConstantString("clearArrayEntry"));
        // A plain Timer has no such member: its lookup fails, and that failure is no error.
        PlayerZvmCore::Guarded(
            host,
            [&] {
                const Atom entry = timer->toplevel()->getProperty(timer->toAtom(), &name, timer->vtable());
                if (atomKind(entry) != kObjectType || atomIsNull(entry)) return;
                Atom argv[1] = {timer->toAtom()};
                invokeCall(static_cast<ZvmObject*>(atomPtr(entry)), 0, argv);
            },
            [](Exception*) {});
    }
    ForgetTimer();
}

void TimerIntervalRecord::ForgetTimer() {
    if (m_timer != nullptr) m_timer->ForgetInterval(this);
    m_timer = nullptr;
}

void* TimerIntervalRecord::Resolve() {
    if (m_timer == nullptr) {
        cancelled = true;
        return nullptr;
    }
    return this;
}

void TimerIntervalRecord::Fire() {
    TimerObject* timer = m_timer;
    if (timer == nullptr || timer->closure() == nullptr) return;
    auto* host = PlayerCoreOf(timer->core());
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    ZvmObject* closure = timer->closure();
    const bool started = host->BeginScriptTimer();
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom argv[1] = {kNullAtom};
            invokeCall(closure, 0, argv);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    if (started) host->EndScriptTimer();
}

// ---- TimerObject.

TimerObject::TimerObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_code(PlayerCoreOf(core())->RunningMovieCode()) {}

TimerObject::~TimerObject() {
    // The manager frees the record on its next pass.
    if (m_interval != nullptr) {
        m_interval->cancelled = true;
        m_interval->ForgetTimer();
    }
    m_interval = nullptr;
}

void TimerObject::Start(double delay, ZvmObject* closure) {
    if (m_interval != nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    ScriptIntervals* intervals = host->scriptIntervals();
    // A host without a player has no frame loop to fire the timer.
    if (intervals == nullptr) return;
    m_closure = closure;
    // Whole milliseconds, towards zero; what no integer can hold fires on every pass or never.
    double period = std::isfinite(delay) ? std::trunc(delay) : 0;
    if (period < 0) period = 0;
    CorePlayer* player = intervals->player();
    // The movie whose code starts the timer owns it: the timer stops when that movie goes.
    const ScriptPlayer* owner = host->RunningMovie();
    if (owner == nullptr) owner = player->RootMovie();
    auto* record =
        new TimerIntervalRecord(this, host->gc(), intervals, owner, host->SecurityContextOfCode(m_code), period);
    m_interval = record;
    // The manager's tables are the frame loop's too.
    std::lock_guard<std::recursive_mutex> locked(player->PlayerLock());
    intervals->list()->Register(record);
}

void TimerObject::Stop() {
    if (m_interval == nullptr) return;
    TimerIntervalRecord* record = m_interval;
    record->cancelled = true;
    record->ForgetTimer();
    m_interval = nullptr;
}

void TimerObject::TimerDispatch() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    DispatchTimerEvent(host->internConstantString("timer"), false, false);
}

// ---- The class objects.

TimerClass::TimerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* TimerClass::create(VTable* cvtable) { return createNative<TimerClass>(cvtable); }

ZvmObject* TimerClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TimerObject>(cls); }

TimerEventClass::TimerEventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* TimerEventClass::create(VTable* cvtable) { return createNative<TimerEventClass>(cvtable); }

ZvmObject* TimerEventClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TimerEventObject>(cls); }

namespace zvmglue {

bool Timer_getRunning(ZvmCore*, ScriptObject* self) { return reinterpret_cast<TimerObject*>(self)->running(); }

void Timer_start(ZvmCore*, ScriptObject* self, double delay, ScriptObject* closure) {
    reinterpret_cast<TimerObject*>(self)->Start(delay, reinterpret_cast<ZvmObject*>(closure));
}

void Timer_stop(ZvmCore*, ScriptObject* self) { reinterpret_cast<TimerObject*>(self)->Stop(); }

void Timer_timerDispatch(ZvmCore*, ScriptObject* self) { reinterpret_cast<TimerObject*>(self)->TimerDispatch(); }

void TimerEvent_updateAfterEvent(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr) player->updateAfterEventRequested = true;
}

}  // namespace zvmglue

ScriptIntervals* PlayerZvmCore::scriptIntervals() {
    if (m_player == nullptr) return nullptr;
    auto* intervals = static_cast<ScriptIntervals*>(packageState(kEventsPackage));
    if (intervals == nullptr) {
        auto made = std::make_unique<ScriptIntervals>(m_player);
        intervals = made.get();
        setPackageState(kEventsPackage, std::move(made));
    }
    return intervals;
}
