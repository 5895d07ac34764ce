// Accelerometer and Geolocation over the core's sensor update managers.
#include "zvmglue/sensors/SensorGlue.h"

#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/PlatformHook.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlatformClock.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/events/TimerGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglueNatives.h"

namespace {

// The player's floor for a sensor's interval; no player here sets one.
constexpr double kMinimumSensorIntervalMs = 0;

PlatformHook* Hook() {
    CoreGlobals* globals = CoreGlobals::Instance();
    return globals != nullptr ? globals->platformHook() : nullptr;
}

SensorObject* SensorOf(ScriptObject* self) { return static_cast<SensorObject*>(reinterpret_cast<ZvmObject*>(self)); }

}  // namespace

// ---- SensorObject.

SensorObject::SensorObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_codeContext(core()->codeContext()) {}

SensorObject::~SensorObject() {
    // A running timer holds a reference: only the collector's teardown gets here with one.
    if (m_timer != nullptr) {
        m_timer->cancelled = true;
        m_timer->SensorGone();
        m_timer = nullptr;
    }
    Unregister();
}

void SensorObject::Unregister() {
    if (m_source == nullptr) return;
    // The last listener of a kind takes its manager with it.
    SensorUpdateManager* source = m_source;
    m_source = nullptr;
    source->RemoveListener(this);
}

bool SensorObject::Muted() {
    SensorUpdateManager* source = m_source != nullptr ? m_source : GetSource();
    return source == nullptr || source->IsMuted();
}

void SensorObject::SetRequestedUpdateInterval(double interval) {
    if (interval < 0) toplevel()->throwArgumentErrorNamed(kInvalidArgumentError, "interval");
    double whole = std::isfinite(interval) ? std::trunc(interval) : SensorUpdateManager::kMaxIntervalMs;
    if (whole < kMinimumSensorIntervalMs) whole = kMinimumSensorIntervalMs;
    m_interval = whole;
    StopUpdateTimer();
    if (m_updateListeners != 0) StartUpdateTimer();
    if (m_source != nullptr) m_source->RecomputeInterval();
}

void SensorObject::ListenerAdded(String* type) {
    ZvmCore* vm = core();
    const bool isUpdate = type == vm->internConstantString("update");
    const bool isStatus = type == vm->internConstantString("status");
    const bool first = isUpdate && m_updateListeners == 0;
    // A listener of any type registers the object while it counts none of the two.
    if (m_source == nullptr && m_statusListeners == 0 && m_updateListeners == 0) {
        SensorUpdateManager* source = GetSource();
        if (source != nullptr) {
            source->AddListener(this);
            m_source = source;
            m_heardMuted = source->IsMuted();
        }
    }
    if (isStatus) ++m_statusListeners;
    if (isUpdate) ++m_updateListeners;
    if (first) StartUpdateTimer();
}

void SensorObject::ListenerRemoved(String* type) {
    ZvmCore* vm = core();
    const bool isUpdate = type == vm->internConstantString("update");
    const bool isStatus = type == vm->internConstantString("status");
    // Counted without a source too, so that a later add sees the right counts.
    if (isStatus && m_statusListeners > 0) --m_statusListeners;
    if (isUpdate && m_updateListeners > 0) {
        --m_updateListeners;
        // Stopped with or without a source: a timer left running would keep its object for the
        // player's life and tick for nothing.
        if (m_updateListeners == 0) StopUpdateTimer();
    }
    if (m_statusListeners == 0 && m_updateListeners == 0) Unregister();
}

void SensorObject::StartUpdateTimer() {
    if (m_timer != nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    ScriptIntervals* intervals = host->scriptIntervals();
    // A host without a player has no frame loop to fire the timer.
    if (intervals == nullptr) return;
    CorePlayer* player = intervals->player();
    auto* timer = new SensorUpdateTimer(this, host->gc(), intervals, player->RootMovie(),
                                        host->contentSecurityContext(), m_interval);
    m_timer = timer;
    intervals->list()->Register(timer);
}

void SensorObject::StopUpdateTimer() {
    if (m_timer == nullptr) return;
    SensorUpdateTimer* timer = m_timer;
    m_timer = nullptr;
    // The manager frees it on its next pass.
    timer->cancelled = true;
    timer->ForgetSensor();
}

void SensorObject::Poll() {
    if (m_source == nullptr) return;
    const bool muted = m_source->IsMuted();
    if (muted != m_heardMuted) {
        m_heardMuted = muted;
        if (m_statusListeners > 0) DispatchMuteStatus(muted);
        // A handler may have let the source go.
        if (m_source == nullptr) return;
    }
    SensorReading reading;
    if (!LatestReading(m_source, &reading)) return;
    // An equal, older or missing (NaN) time stamp is not delivered again.
    if (!(reading.timestamp > m_lastTimestamp)) return;
    // Readings the source withholds do not count as delivered.
    if (m_source->IsMuted() || m_updateListeners == 0) return;
    m_lastTimestamp = reading.timestamp;
    if (m_firstReading) {
        m_firstReading = false;
        m_scriptTimeBase = PlayerToplevelOf(toplevel())->GetTimer();
        m_platformTimeBase = reading.timestamp;
    }
    // The copy carries script time; the source's own record keeps its time base.
    reading.timestamp = m_scriptTimeBase + (reading.timestamp - m_platformTimeBase);
    DispatchUpdate(reading);
}

void SensorObject::DispatchMuteStatus(bool muted) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ScriptContextFrame frame(core(), codeContext());
    String* status = host->internConstantString("status");
    DispatchStatusEvent(status, false, false, core()->internStringLatin1(StatusCode(muted)), status);
    frame.Leave();
}

// ---- The two kinds.

SensorUpdateManager* AccelerometerObject::GetSource() {
    PlatformHook* hook = Hook();
    return hook != nullptr ? hook->GetAccelerometerManager() : nullptr;
}

bool AccelerometerObject::LatestReading(SensorUpdateManager* source, SensorReading* reading) {
    const AccelerometerSample& sample = static_cast<AccelerometerManager*>(source)->lastSample();
    *reading = SensorReading{sample.time, sample.x, sample.y, sample.z};
    return true;
}

void AccelerometerObject::DispatchUpdate(const SensorReading& reading) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    // Under the code context the object was made in, as its listeners expect.
    ScriptContextFrame frame(core(), codeContext());
    Atom args[7] = {host->internConstantString("update")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    core()->doubleToAtom(reading.timestamp),
                    core()->doubleToAtom(reading.x),
                    core()->doubleToAtom(reading.y),
                    core()->doubleToAtom(reading.z)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kAccelerometerEventClassId, 7, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, PlayerToplevelOf(toplevel()), this); });
    frame.Leave();
}

SensorUpdateManager* GeolocationObject::GetSource() {
    PlatformHook* hook = Hook();
    return hook != nullptr ? hook->GetGeolocationManager() : nullptr;
}

bool GeolocationObject::LatestReading(SensorUpdateManager* source, SensorReading* reading) {
    const GeolocationSample& sample = static_cast<GeolocationManager*>(source)->lastSample();
    *reading = SensorReading{sample.values[0], sample.values[1], sample.values[2], sample.values[3]};
    return true;
}

// ---- SensorUpdateTimer.

SensorUpdateTimer::SensorUpdateTimer(SensorObject* sensor, zvm::GC* gc, ScriptIntervals* intervals,
                                     const ScriptPlayer* ownerMovie, SecurityContext* context, double interval)
    : IntervalTimer(true, intervals, intervals->list(), ownerMovie, context, interval), m_sensor(sensor),
      m_root(gc, &m_sensor, sizeof m_sensor) {
    m_sensor->incrementRef();
}

SensorUpdateTimer::~SensorUpdateTimer() { ForgetSensor(); }

void SensorUpdateTimer::ForgetSensor() {
    SensorObject* sensor = m_sensor;
    SensorGone();
    if (sensor != nullptr) sensor->decrementRef();
}

void SensorUpdateTimer::SensorGone() {
    if (m_sensor != nullptr) m_sensor->ForgetTimer(this);
    m_sensor = nullptr;
}

void* SensorUpdateTimer::Resolve() {
    if (m_sensor == nullptr) {
        cancelled = true;
        return nullptr;
    }
    return this;
}

void SensorUpdateTimer::Fire() {
    SensorObject* sensor = m_sensor;
    if (sensor == nullptr) return;
    m_lastTick = static_cast<double>(GetTickMillis());
    if (!EventDispatcherObject::CanDispatchEvents(PlayerCoreOf(sensor->core()))) return;
    sensor->Poll();
}

// ---- The class objects.

AccelerometerClass::AccelerometerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* AccelerometerClass::create(VTable* cvtable) { return createNative<AccelerometerClass>(cvtable); }

ZvmObject* AccelerometerClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<AccelerometerObject>(cls);
}

GeolocationClass::GeolocationClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* GeolocationClass::create(VTable* cvtable) { return createNative<GeolocationClass>(cvtable); }

ZvmObject* GeolocationClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<GeolocationObject>(cls); }

namespace zvmglue {

bool Accelerometer_getIsSupported(ZvmCore*, ScriptObject*) {
    PlatformHook* hook = Hook();
    return hook != nullptr && hook->IsAccelerometerSupported();
}

bool Geolocation_getIsSupported(ZvmCore*, ScriptObject*) {
    PlatformHook* hook = Hook();
    return hook != nullptr && hook->IsGeolocationSupported();
}

bool Accelerometer_getMuted(ZvmCore*, ScriptObject* self) { return SensorOf(self)->Muted(); }
bool Geolocation_getMuted(ZvmCore*, ScriptObject* self) { return SensorOf(self)->Muted(); }

void Accelerometer_setRequestedUpdateInterval(ZvmCore*, ScriptObject* self, double interval) {
    SensorOf(self)->SetRequestedUpdateInterval(interval);
}
void Geolocation_setRequestedUpdateInterval(ZvmCore*, ScriptObject* self, double interval) {
    SensorOf(self)->SetRequestedUpdateInterval(interval);
}

}  // namespace zvmglue
