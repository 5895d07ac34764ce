#pragma once
// What the player's interval manager and its timers read of the player: its millisecond clock,
// its frame schedule, the root movie's frame period and the content version of the running code.

#include <cstdint>

#include "core/IntervalMgr.h"
#include "zvmglue/events/IntervalTimer.h"

class CorePlayer;

class PlayerIntervalClock : public IntervalHost, public IntervalTimerHost {
public:
    explicit PlayerIntervalClock(CorePlayer* player) : m_player(player) {}

    CorePlayer* player() const { return m_player; }

    double FrameInterval() const override;
    bool TickMode60Hz() const override;
    void SetRunningIntervals(bool running) override;
    void ActOnRequestedShutdown() override {}
    double Now() const override;
    double NextFrameTime() const override;
    int32_t CurrentDwzVersion() const override;
    zvm::PlayerTelemetry* Telemetry() const override;

private:
    CorePlayer* m_player;
};
