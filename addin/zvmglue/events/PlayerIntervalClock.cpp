// The player's clock as its interval timers read it.
#include "zvmglue/events/PlayerIntervalClock.h"

#include "core/CorePlayer/CorePlayer.h"

double PlayerIntervalClock::FrameInterval() const { return m_player->RootFrameInterval(); }

bool PlayerIntervalClock::TickMode60Hz() const { return m_player->vsyncFrames; }

void PlayerIntervalClock::SetRunningIntervals(bool running) { m_player->inIntervalCallback = running; }

double PlayerIntervalClock::Now() const { return m_player->GetTime(); }

double PlayerIntervalClock::NextFrameTime() const { return m_player->nextFrameTime; }

int32_t PlayerIntervalClock::CurrentDwzVersion() const { return m_player->GetCurrentDwzVersion(); }

zvm::PlayerTelemetry* PlayerIntervalClock::Telemetry() const {
    return m_player != nullptr ? m_player->telemetry : nullptr;
}
