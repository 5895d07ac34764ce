#pragma once

#include <cstdint>
#include <vector>

class CoreGlobals;
class PlatformHook;

// A sensor object of the script API that listens to a manager.
class SensorListener {
public:
    virtual ~SensorListener() = default;
    virtual double requestedInterval() const = 0;
};

// The last reading of a sensor; every member starts as NaN.
struct AccelerometerSample {
    AccelerometerSample();
    double time, x, y, z;
};
struct GeolocationSample {
    GeolocationSample();
    double values[8];
};

// The listeners of one sensor kind, driving the platform at the shortest interval any asked for.
class SensorUpdateManager {
public:
    static constexpr double kMaxIntervalMs = 86400000.0;  // one day

    SensorUpdateManager(CoreGlobals& globals, PlatformHook& hook) : m_globals(globals), m_hook(hook) {}
    virtual ~SensorUpdateManager() = default;

    void AddListener(SensorListener* listener);
    // Removing the last listener stops the source and has the hook delete this manager.
    void RemoveListener(SensorListener* listener);
    void RecomputeInterval();
    virtual bool IsMuted();
    double interval() const { return m_interval; }
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }

protected:
    // The platform's source; empty in the generic manager.
    virtual void Start() {}
    virtual void SetInterval(double) {}
    virtual void Stop() {}
    virtual bool PlatformMuted() { return false; }
    virtual bool PlatformUnavailable() = 0;

    CoreGlobals& m_globals;
    PlatformHook& m_hook;

private:
    double MinimumInterval() const;
    std::vector<SensorListener*> m_listeners;
    double m_interval = 0;
};

class AccelerometerManager : public SensorUpdateManager {
public:
    using SensorUpdateManager::SensorUpdateManager;
    bool IsMuted() override;
    const AccelerometerSample& lastSample() const { return m_sample; }

protected:
    bool PlatformUnavailable() override;
    // A platform's manager keeps its source's newest reading here.
    void SetSample(const AccelerometerSample& sample) { m_sample = sample; }

private:
    AccelerometerSample m_sample;
};

class GeolocationManager : public SensorUpdateManager {
public:
    using SensorUpdateManager::SensorUpdateManager;
    const GeolocationSample& lastSample() const { return m_sample; }

protected:
    bool PlatformUnavailable() override;
    void SetSample(const GeolocationSample& sample) { m_sample = sample; }

private:
    GeolocationSample m_sample;
};
