#include <gtest/gtest.h>

#include <cmath>

#include "core/PlayerHost/PlatformHook.h"
#include "core/PlayerHost/SensorUpdateManager.h"
#include "platform/osx/PlatformGlobals.h"

namespace {

struct Listener : SensorListener {
    explicit Listener(double ms) : ms(ms) {}
    double requestedInterval() const override { return ms; }
    double ms;
};

// A hook that reports both sensors.
class SensorHook : public PlatformHook {
public:
    explicit SensorHook(CoreGlobals& g) : PlatformHook(g) { m_accelerometerSupported = m_geolocationSupported = true; }
};

TEST(SensorTest, DefaultHookHasNoManagersAndMutesBoth) {
    PlatformGlobals globals;
    PlatformHook hook(globals);
    EXPECT_EQ(hook.GetAccelerometerManager(), nullptr);
    EXPECT_EQ(hook.GetGeolocationManager(), nullptr);
    EXPECT_TRUE(hook.IsAccelerometerMuted());
    EXPECT_TRUE(hook.IsGeolocationMuted());
    globals.mutableSettings().muteAccelerometer = 0;
    EXPECT_FALSE(hook.IsAccelerometerMuted());
}

TEST(SensorTest, IntervalFollowsTheFastestListener) {
    PlatformGlobals globals;
    SensorHook hook(globals);
    GeolocationManager* manager = hook.GetGeolocationManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(std::isnan(manager->lastSample().values[0]));
    Listener slow(50), fast(20), lazy(2 * 86400000.0);
    manager->AddListener(&slow);
    manager->AddListener(&fast);
    manager->RecomputeInterval();
    EXPECT_EQ(manager->interval(), 20);
    manager->RemoveListener(&fast);
    EXPECT_EQ(manager->interval(), 50);
    manager->RemoveListener(&slow);  // the last one: the manager goes
    manager = hook.GetGeolocationManager();
    manager->AddListener(&lazy);
    EXPECT_EQ(manager->interval(), SensorUpdateManager::kMaxIntervalMs);
    EXPECT_FALSE(manager->IsMuted());
    manager->RemoveListener(&lazy);
}

TEST(SensorTest, AccelerometerSettingOverridesSupport) {
    PlatformGlobals globals;
    SensorHook hook(globals);
    AccelerometerManager* manager = hook.GetAccelerometerManager();
    EXPECT_FALSE(manager->IsMuted());
    globals.mutableSettings().muteAccelerometer = 1;
    EXPECT_TRUE(manager->IsMuted());
}

}  // namespace
