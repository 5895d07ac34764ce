#pragma once

#include <cstddef>
#include <memory>

#include "core/PlayerHost/SensorUpdateManager.h"

class AccelerometerManager;
class CoreGlobals;
class GeolocationManager;
class SensorUpdateManager;

// The core's way to the platform's sensors and OEM settings. The default reports no sensors.
class PlatformHook {
public:
    explicit PlatformHook(CoreGlobals& globals) : m_globals(globals) {}
    virtual ~PlatformHook();

    // An OEM entry the core does not know.
    virtual void ReadOemProperty(const char* entry, const char* text, size_t length);
    virtual bool IsAccelerometerSupported() { return m_accelerometerSupported; }
    virtual bool IsGeolocationSupported() { return m_geolocationSupported; }
    virtual bool ThirdFlag() { return m_thirdFlag; }
    virtual void ReleaseManager(SensorUpdateManager* manager);
    virtual int ScreenResolution();

    // The manager of the kind, made on first request; null when the kind is unsupported.
    AccelerometerManager* GetAccelerometerManager();
    GeolocationManager* GetGeolocationManager();
    CoreGlobals& globals() { return m_globals; }
    // Without a manager (none was ever asked for): the setting, else the kind's support.
    bool IsAccelerometerMuted();
    bool IsGeolocationMuted();

protected:
    // The platform's own managers; none in the default hook.
    virtual AccelerometerManager* CreatePlatformAccelerometerManager() { return nullptr; }
    virtual GeolocationManager* CreatePlatformGeolocationManager() { return nullptr; }

    bool m_accelerometerSupported = false;
    bool m_geolocationSupported = false;
    bool m_thirdFlag = false;

private:
    CoreGlobals& m_globals;
    std::unique_ptr<AccelerometerManager> m_accelerometer;
    std::unique_ptr<GeolocationManager> m_geolocation;
};
