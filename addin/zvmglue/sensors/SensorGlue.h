#pragma once
// Accelerometer and Geolocation: a script sensor object counts its "status" and "update"
// listeners, registers with the core's update manager of its kind while it has any, and while it
// has "update" listeners polls the manager's newest reading on a player interval timer, handing
// each new one to script stamped in script time; a change of the source's muting found on a tick
// reaches the "status" listeners as the kind's status code. No platform here has a sensor: the managers are
// missing, the sensors read as muted and nothing is delivered.

#include <cstdint>

#include "core/PlayerHost/SensorUpdateManager.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/IntervalTimer.h"

class ExecContext;
class ScriptIntervals;
class SensorUpdateTimer;

// One reading as the sensor object delivers it: the source's time stamp and three values.
struct SensorReading {
    double timestamp = 0;
    double x = 0, y = 0, z = 0;
};

class SensorObject : public EventDispatcherObject, public SensorListener {
public:
    static constexpr double kDefaultIntervalMs = 100;
    static constexpr int32_t kInvalidArgumentError = 1508;

    SensorObject(VTable* vtable, ZvmObject* delegate);
    ~SensorObject() override;

    // ---- Script members.
    bool Muted();
    // Throws ArgumentError 1508 for a negative interval.
    void SetRequestedUpdateInterval(double interval);

    // ---- The update step, on each tick of the timer.
    void Poll();

    // SensorListener.
    double requestedInterval() const override { return m_interval; }

    // ---- Read by tests and the timer.
    SensorUpdateManager* source() const { return m_source; }
    bool timerRunning() const { return m_timer != nullptr; }
    int32_t updateListeners() const { return m_updateListeners; }
    int32_t statusListeners() const { return m_statusListeners; }
    // The timer lets go of its object as it goes.
    void ForgetTimer(const SensorUpdateTimer* timer) {
        if (m_timer == timer) m_timer = nullptr;
    }

protected:
    // The manager of this kind (made on first request when the kind is supported), or null.
    virtual SensorUpdateManager* GetSource() = 0;
    // The newest reading of the source; false when it has none.
    virtual bool LatestReading(SensorUpdateManager* source, SensorReading* reading) = 0;
    virtual void DispatchUpdate(const SensorReading& reading) = 0;
    // The code of the kind's "status" event for a muted or unmuted source.
    virtual const char* StatusCode(bool muted) const = 0;

    ExecContext* codeContext() const { return m_codeContext; }

private:
    void ListenerAdded(String* type) override;
    void ListenerRemoved(String* type) override;
    void StartUpdateTimer();
    void StopUpdateTimer();
    void Unregister();
    void DispatchMuteStatus(bool muted);

    SensorUpdateManager* m_source = nullptr;
    // Plain memory owned by the player's interval manager; each side clears the other's link.
    SensorUpdateTimer* m_timer = nullptr;
    ExecContext* m_codeContext = nullptr;
    double m_interval = kDefaultIntervalMs;
    double m_scriptTimeBase = 0;
    double m_platformTimeBase = 0;
    double m_lastTimestamp = 0;
    int32_t m_statusListeners = 0;
    int32_t m_updateListeners = 0;
    bool m_firstReading = true;
    // The source's muting as the "status" listeners last heard it (as it was at registration).
    bool m_heardMuted = true;
};

class AccelerometerObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    SensorUpdateManager* GetSource() override;
    bool LatestReading(SensorUpdateManager* source, SensorReading* reading) override;
    void DispatchUpdate(const SensorReading& reading) override;
    const char* StatusCode(bool muted) const override {
        return muted ? "Accelerometer.Muted" : "Accelerometer.Unmuted";
    }
};

// Geolocation's readings are not delivered (its update carries nothing here).
class GeolocationObject final : public SensorObject {
public:
    using SensorObject::SensorObject;

protected:
    SensorUpdateManager* GetSource() override;
    bool LatestReading(SensorUpdateManager* source, SensorReading* reading) override;
    void DispatchUpdate(const SensorReading&) override {}
    const char* StatusCode(bool muted) const override { return muted ? "Geolocation.Muted" : "Geolocation.Unmuted"; }
};

// The polling timer in the player's interval manager. While it exists it keeps its object alive,
// as a script timer does: a root keeps it from the sweep and a reference from the zero-count reap
// (both on the player's thread).
class SensorUpdateTimer final : public IntervalTimer {
public:
    SensorUpdateTimer(SensorObject* sensor, zvm::GC* gc, ScriptIntervals* intervals, const ScriptPlayer* ownerMovie,
                      SecurityContext* context, double interval);
    ~SensorUpdateTimer() override;
    SensorUpdateTimer(const SensorUpdateTimer&) = delete;
    SensorUpdateTimer& operator=(const SensorUpdateTimer&) = delete;

    using IntervalTimer::Fire;
    void Fire() override;
    void* Resolve() override;
    void OnCancel() override { ForgetSensor(); }
    // The timer no longer polls its object: its reference goes.
    void ForgetSensor();
    // The object is being destroyed (the collector's teardown): no reference to give back.
    void SensorGone();
    double lastTick() const { return m_lastTick; }

private:
    SensorObject* m_sensor;
    zvm::GCRoot m_root;
    double m_lastTick = 0;
};

class AccelerometerClass final : public ClassClosure {
public:
    explicit AccelerometerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class GeolocationClass final : public ClassClosure {
public:
    explicit GeolocationClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
