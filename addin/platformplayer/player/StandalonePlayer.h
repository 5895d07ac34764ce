#pragma once
// The player the add-in makes for each movie: the platform player with the standalone player's
// factory of platform objects and a 0.1-second event-loop timer that keeps background work
// serviced while frames are slow or paused.
#include <cstdint>

#include "platformplayer/player/PlatformPlayerBase.h"

class StandalonePlayer final : public PlatformPlayerBase {
public:
    StandalonePlayer(CoreGlobals* globals, zvm::GC* gc, MainRunLoop* loop);
    ~StandalonePlayer() override;
    StandalonePlayer(const StandalonePlayer&) = delete;
    StandalonePlayer& operator=(const StandalonePlayer&) = delete;

    // Every 0.1 s on the main thread, also when no frame is due.
    void EventLoopTimerProc();

private:
    MainRunLoop* m_timerLoop;
    int32_t m_eventLoopTimer = 0;
};
