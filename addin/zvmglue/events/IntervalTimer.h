#pragma once
// The base of the player's interval timers (legacy setInterval and setTimeout, the script host's
// timers): when a timer is due, with fast timers (shorter than a frame) aligned to a 60 Hz grid
// through a 32-tick fire pattern. The interval manager of the core owns the timers and calls
// Fire(mode) on every pass; a due timer runs its Fire().

#include <cstdint>

#include "core/IntervalRecord.h"

class IntervalMgr;
class SecurityContext;
namespace zvm {
class PlayerTelemetry;
}

// What a timer reads of its player at each decision.
class IntervalTimerHost {
public:
    virtual ~IntervalTimerHost() = default;
    // The player's millisecond clock.
    virtual double Now() const = 0;
    // When the player's next frame is due.
    virtual double NextFrameTime() const = 0;
    // The root movie's frame period in milliseconds.
    virtual double FrameInterval() const = 0;
    virtual bool TickMode60Hz() const = 0;
    // The content version governing the running script.
    virtual int32_t CurrentDwzVersion() const = 0;
    // Where a firing is timed (".player.timer"); none: it is not.
    virtual zvm::PlayerTelemetry* Telemetry() const { return nullptr; }
};

class IntervalTimer : public IntervalRecord {
public:
    static constexpr double kTickInterval = 16.666666666666668;
    static constexpr double kTicksPerMs = 0.06;
    static constexpr int32_t kPatternTicks = 32;
    static constexpr int32_t kSkipCurrentPassVersion = 13;

    IntervalTimer(bool repeating, IntervalTimerHost* host, IntervalMgr* list, const ScriptPlayer* ownerMovie,
                  SecurityContext* context, double interval);

    // The manager's pass: Tick on the fast pass or the frame's.
    void Fire(FireMode mode) final { Tick(mode == kFireFastOnly); }
    // Decides whether the timer is due and fires it.
    void Tick(bool fastPass);

    // What a due timer does.
    virtual void Fire() {}
    // The target, or null after marking the timer cancelled when it went.
    virtual void* Resolve() { return this; }

    double EffectiveInterval() const;
    bool IsFast() const;
    bool repeating() const { return m_repeating; }
    SecurityContext* securityContext() const { return m_context; }
    const uint8_t* firePattern() const { return m_pattern; }
    bool ready() const { return m_ready; }

private:
    // The next due tick on the grid, from the last firing.
    void Schedule();

    IntervalTimerHost* m_host;
    IntervalMgr* m_list;
    SecurityContext* m_context;
    bool m_repeating;
    bool m_ready = false;
    uint8_t m_pattern[kPatternTicks] = {};
};
