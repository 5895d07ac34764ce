// When interval timers are due.
#include "zvmglue/events/IntervalTimer.h"

#include <algorithm>
#include <cmath>

#include "core/IntervalMgr.h"
#include "vm/memory/PlayerTelemetry.h"

IntervalTimer::IntervalTimer(bool repeating, IntervalTimerHost* host, IntervalMgr* list, const ScriptPlayer* ownerMovie,
                             SecurityContext* context, double interval)
    : m_host(host), m_list(list), m_context(context), m_repeating(repeating) {
    period = interval;
    owner = ownerMovie;
    cancelled = false;
    aligned = false;
    round = 0;
    // Which of 32 ticks the timer fires on: its interval spent tick by tick.
    double left = EffectiveInterval();
    for (int32_t i = 0; i < kPatternTicks; ++i) {
        left -= kTickInterval;
        if (left <= 0) {
            m_pattern[i] = 1;
            left += EffectiveInterval();
        }
    }
    lastFiring = std::floor(m_host->Now());
    if (IsFast()) Schedule();
    m_ready = true;
}

double IntervalTimer::EffectiveInterval() const {
    return m_host->TickMode60Hz() ? std::max(period, kTickInterval) : period;
}

bool IntervalTimer::IsFast() const { return m_host->FrameInterval() > EffectiveInterval(); }

void IntervalTimer::Schedule() {
    const double f = (lastFiring + 1) * kTicksPerMs;
    const double g = std::floor(kTicksPerMs * m_host->NextFrameTime());
    const double first = std::floor(f);
    double h = first + kPatternTicks + 1;
    for (int32_t i = 1; i <= kPatternTicks; ++i) {
        const double tick = first + i;
        if (m_pattern[static_cast<int64_t>(tick) % kPatternTicks] != 0) {
            h = tick;
            break;
        }
    }
    aligned = g == h;
    nextAlignedDue = aligned ? m_host->NextFrameTime() : h * kTickInterval;
}

void IntervalTimer::Tick(bool fastPass) {
    if (cancelled) return;
    if (fastPass && EffectiveInterval() > m_host->FrameInterval()) return;
    Resolve();
    if (cancelled) return;
    const bool fast = IsFast();
    double due = 0;
    if (m_host->TickMode60Hz()) {
        due = fast ? nextAlignedDue : lastFiring + EffectiveInterval();
    } else {
        due = lastFiring + period;
    }
    const double now = m_host->Now();
    if (std::floor(now) < std::floor(due)) return;
    // Content of version 13 and later waits for the next pass with a timer added during this one.
    if (m_host->CurrentDwzVersion() >= kSkipCurrentPassVersion && m_list != nullptr && round == m_list->round()) {
        return;
    }
    zvm::TelemetrySpan span(m_host->Telemetry(), ".player.timer");
    lastFiring = now;
    if (fast) Schedule();
    m_ready = true;
    Fire();
}
