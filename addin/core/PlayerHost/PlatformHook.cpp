#include "core/PlayerHost/PlatformHook.h"

#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/SensorUpdateManager.h"

PlatformHook::~PlatformHook() = default;

void PlatformHook::ReadOemProperty(const char*, const char*, size_t) {}

int PlatformHook::ScreenResolution() { return m_globals.settings().screenDpi; }

AccelerometerManager* PlatformHook::GetAccelerometerManager() {
    if (!m_accelerometer) {
        AccelerometerManager* platform = CreatePlatformAccelerometerManager();
        if (platform != nullptr)
            m_accelerometer.reset(platform);
        else if (IsAccelerometerSupported())
            m_accelerometer = std::make_unique<AccelerometerManager>(m_globals, *this);
    }
    return m_accelerometer.get();
}

GeolocationManager* PlatformHook::GetGeolocationManager() {
    if (!m_geolocation) {
        GeolocationManager* platform = CreatePlatformGeolocationManager();
        if (platform != nullptr)
            m_geolocation.reset(platform);
        else if (IsGeolocationSupported())
            m_geolocation = std::make_unique<GeolocationManager>(m_globals, *this);
    }
    return m_geolocation.get();
}

void PlatformHook::ReleaseManager(SensorUpdateManager* manager) {
    if (manager == m_accelerometer.get())
        m_accelerometer.reset();
    else if (manager == m_geolocation.get())
        m_geolocation.reset();
}

bool PlatformHook::IsAccelerometerMuted() {
    if (m_accelerometer) return m_accelerometer->IsMuted();
    const uint8_t setting = m_globals.settings().muteAccelerometer;
    if (setting == 0 || setting == 1) return setting == 1;
    return !IsAccelerometerSupported();
}

bool PlatformHook::IsGeolocationMuted() {
    if (m_geolocation) return m_geolocation->IsMuted();
    return !IsGeolocationSupported();
}
