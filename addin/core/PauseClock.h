#pragma once

#include <cstdint>

#include "core/TMutex.h"

// The recorder's pause clock, in system ticks of 1/60 s.
class PauseClock {
public:
    using TickSource = int32_t (*)();

    void Pause();
    void Resume();
    int32_t GetPausedTotal();
    void Reset();
    bool paused();

    // Tests only: the tick source (null: the system's).
    static void SetTickSourceForTesting(TickSource source);
    static int32_t Ticks();

private:
    TMutex m_lock;
    bool m_paused = false;
    int32_t m_pauseStart = 0;
    int32_t m_total = 0;
};
