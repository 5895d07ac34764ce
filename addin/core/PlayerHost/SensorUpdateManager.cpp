#include "core/PlayerHost/SensorUpdateManager.h"

#include <algorithm>

#include "core/CoreMath.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/PlatformHook.h"

AccelerometerSample::AccelerometerSample() : time(GetNaN()), x(GetNaN()), y(GetNaN()), z(GetNaN()) {}

GeolocationSample::GeolocationSample() { std::fill(std::begin(values), std::end(values), GetNaN()); }

double SensorUpdateManager::MinimumInterval() const {
    double minimum = kMaxIntervalMs;
    for (const SensorListener* l : m_listeners) minimum = std::min(minimum, l->requestedInterval());
    return minimum;
}

void SensorUpdateManager::AddListener(SensorListener* listener) {
    m_listeners.push_back(listener);
    if (m_listeners.size() == 1) {
        m_interval = std::min(listener->requestedInterval(), kMaxIntervalMs);
        SetInterval(m_interval);
        Start();
    }
}

void SensorUpdateManager::RemoveListener(SensorListener* listener) {
    const auto at = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (at == m_listeners.end()) return;
    m_listeners.erase(at);
    if (m_listeners.empty()) {
        Stop();
        m_hook.ReleaseManager(this);  // deletes this manager
        return;
    }
    RecomputeInterval();
}

void SensorUpdateManager::RecomputeInterval() {
    m_interval = MinimumInterval();
    SetInterval(m_interval);
}

bool SensorUpdateManager::IsMuted() { return PlatformMuted() || PlatformUnavailable(); }

bool AccelerometerManager::IsMuted() {
    const uint8_t setting = m_globals.settings().muteAccelerometer;
    if (setting == 0 || setting == 1) return setting == 1;
    if (!m_hook.IsAccelerometerSupported() || PlatformMuted()) return true;
    return PlatformUnavailable();
}

bool AccelerometerManager::PlatformUnavailable() { return !m_hook.IsAccelerometerSupported(); }

bool GeolocationManager::PlatformUnavailable() { return !m_hook.IsGeolocationSupported(); }
