#include "core/PauseClock.h"

#include <atomic>

#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kTicksPerSecond = 60;
constexpr int64_t kMillisPerSecond = 1000;
std::atomic<PauseClock::TickSource> g_source{nullptr};
}  // namespace

void PauseClock::SetTickSourceForTesting(TickSource source) { g_source.store(source); }

int32_t PauseClock::Ticks() {
    if (TickSource source = g_source.load()) return source();
    return static_cast<int32_t>(int64_t{GetTickMillis()} * kTicksPerSecond / kMillisPerSecond);
}

void PauseClock::Pause() {
    TMutexLocker locker(&m_lock);
    m_pauseStart = Ticks();
    PlayerTrace("Pausing at %d", m_pauseStart);
    m_paused = true;
}

void PauseClock::Resume() {
    TMutexLocker locker(&m_lock);
    const int32_t paused = Ticks() - m_pauseStart;
    m_total += paused;
    PlayerTrace("Paused for %d, Total %d", paused, m_total);
    m_paused = false;
}

int32_t PauseClock::GetPausedTotal() {
    TMutexLocker locker(&m_lock);
    return m_total;
}

void PauseClock::Reset() {
    TMutexLocker locker(&m_lock);
    m_pauseStart = m_paused ? Ticks() : 0;
    m_total = 0;
}

bool PauseClock::paused() {
    TMutexLocker locker(&m_lock);
    return m_paused;
}
