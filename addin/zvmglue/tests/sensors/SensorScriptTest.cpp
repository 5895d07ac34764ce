// Accelerometer and Geolocation from a compiled movie: without a sensor they read as unsupported
// and muted and deliver nothing; with an accelerometer the platform feeds, each new reading reaches
// the movie once, stamped in script time, and muted readings are held back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/PlatformHook.h"
#include "core/PlayerHost/SensorUpdateManager.h"
#include "zvmglue/host/PlayerToplevel.h"

namespace {

using namespace stagemovie;

// Globals that carry only the settings and the sensor hook.
class SensorGlobals : public CoreGlobals {
public:
    SensorGlobals() { SetInstance(this); }
    ~SensorGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// An accelerometer whose readings the test writes.
class FedAccelerometer : public AccelerometerManager {
public:
    using AccelerometerManager::AccelerometerManager;
    void Feed(double time, double x, double y, double z) {
        AccelerometerSample sample;
        sample.time = time;
        sample.x = x;
        sample.y = y;
        sample.z = z;
        SetSample(sample);
    }
};

// A platform with an accelerometer (and no geolocation); it tells which manager lives.
class AccelerometerHook : public PlatformHook {
public:
    explicit AccelerometerHook(CoreGlobals& globals) : PlatformHook(globals) { m_accelerometerSupported = true; }
    void ReleaseManager(SensorUpdateManager* manager) override {
        if (manager == live) live = nullptr;
        PlatformHook::ReleaseManager(manager);
    }
    FedAccelerometer* live = nullptr;
    int made = 0;

protected:
    AccelerometerManager* CreatePlatformAccelerometerManager() override {
        ++made;
        live = new FedAccelerometer(globals(), *this);
        return live;
    }
};

// Each kind's support and mute; the interval's rules; the listener types that count.
const char* const kRulesDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.sensors.Accelerometer;
import zorvel.sensors.Geolocation;
public class Rules extends Sprite {
    public var a: Accelerometer = new Accelerometer();
    public function Rules() {
        super();
        var g: Geolocation = new Geolocation();
        trace("supported", Accelerometer.isSupported, Geolocation.isSupported, a.muted, g.muted);
        try {
            a.setRequestedUpdateInterval(-1);
        } catch (e: ArgumentError) {
            trace("negative", e.errorID);
        }
        try {
            g.setRequestedUpdateInterval(-0.5);
        } catch (e: ArgumentError) {
            trace("negative", e.errorID);
        }
        a.setRequestedUpdateInterval(0);
        a.setRequestedUpdateInterval(33.9);
        var other: Function = function(e: Event): void {};
        a.addEventListener("activate", other);
        trace("activate added");
        a.removeEventListener("activate", other);
        trace("activate removed");
        a.addEventListener("update", function(e: Event): void { trace("update", e); });
        trace("update added");
    }
}
}
)";

// Traces each reading with the script clock around it.
const char* const kReadingsDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.AccelerometerEvent;
import zorvel.sensors.Accelerometer;
import zorvel.utils.getTimer;
public class Readings extends Sprite {
    public var a: Accelerometer = new Accelerometer();
    public function Readings() {
        super();
        a.addEventListener("update", this.onUpdate);
        trace("muted", a.muted);
    }
    private function onUpdate(e: AccelerometerEvent): void {
        trace("update", e.timestamp, getTimer(), e.accelerationX, e.accelerationY, e.accelerationZ, e.bubbles,
              e.cancelable, e.clone() is AccelerometerEvent);
        if (e.accelerationX == 9) {
            a.removeEventListener("update", this.onUpdate);
            trace("removed", a.muted);
        }
    }
}
}
)";

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return words;
}

TEST(SensorScript, WithoutASensorBothAreUnsupportedMutedAndSilent) {
    SensorGlobals globals;
    PlatformHook hook(globals);
    globals.InstallPlatformHook(&hook);
    MovieRun run = Play(DocumentMovie(kRulesDocument, "Rules", 1), 4,
                        [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    // The timer runs (the update listener asked for it) but its ticks find no source.
    EXPECT_EQ(run.lines, (Lines{"supported false false true true", "negative 1508", "negative 1508", "activate added",
                                "activate removed", "update added", "-- tick", "-- tick", "-- tick", "-- tick"}));
    globals.InstallPlatformHook(nullptr);
}

TEST(SensorScript, ListenersRegisterTheObjectAndTheIntervalIsWholeMilliseconds) {
    SensorGlobals globals;
    AccelerometerHook hook(globals);
    globals.InstallPlatformHook(&hook);
    std::vector<double> intervals;
    MovieRun run = Play(DocumentMovie(kRulesDocument, "Rules", 1), 2, [&](CorePlayer*, PlayerZvmCore*, int32_t) {
        intervals.push_back(hook.live != nullptr ? hook.live->interval() : -1);
    });
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], "supported true false false true");
    // "activate" registered the object and its removal let the manager go; "update" made another,
    // which took the interval 33.9 became.
    EXPECT_EQ(hook.made, 2);
    EXPECT_EQ(intervals, (std::vector<double>{33, 33}));
    globals.InstallPlatformHook(nullptr);
}

TEST(SensorScript, EachNewReadingReachesTheMovieOnceInScriptTime) {
    SensorGlobals globals;
    AccelerometerHook hook(globals);
    globals.InstallPlatformHook(&hook);
    // What the platform reads before each tick (time, x); -1: nothing new.
    struct Step {
        double time;
        double x;
        bool muted;
    };
    const Step steps[] = {
        {1000, 1, false},   // the first reading: stamped with the script clock
        {1000, 2, false},   // the same time stamp again: not delivered
        {1250, 3, false},   // 250 ms later on the sensor's clock
        {1300, 4, true},    // muted: held back
        {900, 5, false},    // older than the last delivered: dropped
        {1400, 9, false},   // unmuted: delivered, and the listener goes
        {1500, 10, false},  // nobody listens
    };
    std::vector<int32_t> clockBefore;
    MovieRun run = Play(DocumentMovie(kReadingsDocument, "Readings", 1), int32_t(std::size(steps)),
                        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                            player->gc()->collect();
                            const Step& step = steps[tick];
                            globals.mutableSettings().muteAccelerometer = step.muted ? 1 : 0;
                            if (hook.live != nullptr) hook.live->Feed(step.time, step.x, step.x + 0.5, -step.x);
                            clockBefore.push_back(PlayerToplevelOf(core->toplevel())->GetTimer());
                        });
    EXPECT_EQ(run.uncaught, 0);
    Lines updates;
    for (const std::string& line : run.lines)
        if (line.rfind("update ", 0) == 0 || line.rfind("removed", 0) == 0) updates.push_back(line);
    ASSERT_EQ(updates.size(), 4u) << ::testing::PrintToString(run.lines);
    const std::vector<std::string> first = Words(updates[0]);
    const std::vector<std::string> second = Words(updates[1]);
    const std::vector<std::string> third = Words(updates[2]);
    ASSERT_EQ(first.size(), 9u);
    // The first stamp is the script clock at delivery: not before the tick, not after the handler.
    const double stamp = std::stod(first[1]);
    EXPECT_GE(stamp, clockBefore[0]);
    EXPECT_LE(stamp, std::stod(first[2]));
    EXPECT_EQ((std::vector<std::string>(first.begin() + 3, first.end())),
              (std::vector<std::string>{"1", "1.5", "-1", "false", "false", "true"}));
    EXPECT_EQ(std::stod(second[1]), stamp + 250);
    EXPECT_EQ(second[3], "3");
    // The muted reading and the older one never came; the next new one did.
    EXPECT_EQ(std::stod(third[1]), stamp + 400);
    EXPECT_EQ(third[3], "9");
    EXPECT_EQ(updates[3], "removed false");
    // The last listener took the registration, and the manager, with it: muted then asked a
    // manager of its own.
    EXPECT_EQ(hook.made, 2);
    globals.InstallPlatformHook(nullptr);
}

// Traces the status events of an accelerometer that also listens for readings.
const char* const kStatusDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.StatusEvent;
import zorvel.sensors.Accelerometer;
public class Statuses extends Sprite {
    public var a: Accelerometer = new Accelerometer();
    public function Statuses() {
        super();
        a.addEventListener("status", function(e: StatusEvent): void { trace("status", e.code, e.level, a.muted); });
        a.addEventListener("update", function(e: Event): void {});
    }
}
}
)";

// The source's muting going on and off reaches the status listeners once each way, with the
// kind's codes; ticks that find it unchanged tell nothing.
TEST(SensorScript, AChangeOfTheSourcesMutingIsAStatusEvent) {
    SensorGlobals globals;
    AccelerometerHook hook(globals);
    globals.InstallPlatformHook(&hook);
    const bool muted[] = {false, true, true, false, false};
    MovieRun run = Play(DocumentMovie(kStatusDocument, "Statuses", 1), int32_t(std::size(muted)),
                        [&](CorePlayer*, PlayerZvmCore*, int32_t tick) {
                            globals.mutableSettings().muteAccelerometer = muted[tick] ? 1 : 0;
                        });
    EXPECT_EQ(run.uncaught, 0);
    Lines statuses;
    for (const std::string& line : run.lines)
        if (line.rfind("status ", 0) == 0) statuses.push_back(line);
    EXPECT_EQ(statuses, (Lines{"status Accelerometer.Muted status true", "status Accelerometer.Unmuted status false"}))
        << ::testing::PrintToString(run.lines);
    globals.InstallPlatformHook(nullptr);
}

// A listening accelerometer that no script variable holds (made in a function, its listener a
// static method, its last counted reference dropped): its update timer keeps it through the
// collections before every tick, and each new reading still reaches the listener.
const char* const kUnheldDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.AccelerometerEvent;
import zorvel.sensors.Accelerometer;
public class Unheld extends Sprite {
    public function Unheld() {
        super();
        start();
    }
    private static function onUpdate(e: AccelerometerEvent): void {
        trace("update", e.accelerationX);
    }
    private function start(): void {
        var a: Accelerometer = new Accelerometer();
        a.addEventListener("update", onUpdate);
        // Counted once and let go, so that the zero-count reap looks at it.
        var held: Array = [a];
        held.length = 0;
    }
}
}
)";

TEST(SensorScript, AListeningSensorOutlivesTheScriptsLastReference) {
    SensorGlobals globals;
    AccelerometerHook hook(globals);
    globals.InstallPlatformHook(&hook);
    MovieRun run =
        Play(DocumentMovie(kUnheldDocument, "Unheld", 1), 4, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            for (int i = 0; i < 3; ++i) player->gc()->collect(false, true);
            if (hook.live != nullptr) hook.live->Feed(1000 + 100 * tick, tick + 1, 0, 0);
        });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    Lines updates;
    for (const std::string& line : run.lines)
        if (line.rfind("update ", 0) == 0) updates.push_back(line);
    EXPECT_EQ(updates, (Lines{"update 1", "update 2", "update 3", "update 4"})) << ::testing::PrintToString(run.lines);
    globals.InstallPlatformHook(nullptr);
}

}  // namespace
