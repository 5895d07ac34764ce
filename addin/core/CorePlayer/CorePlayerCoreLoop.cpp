// Frame pacing on the "CoreLoop" thread. The thread never touches the movie: it waits for the
// next frame time, asks the platform to run a tick on the main thread and waits until that tick
// has ended, so at most one paced tick is outstanding at any time.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

namespace {
constexpr int32_t kCoreLoopThreadKind = 121;
// The first ticks run at 60 Hz whatever the movie's rate, so that start-up work is not held
// behind a slow first frame.
constexpr int32_t kCoreLoopStartTicks = 30;
constexpr double k60HzPeriodMs = 1000.0 / 60;
constexpr double kCoreLoopMaxWaitMs = 1000;
constexpr int32_t kCoreLoopStopMs = 2000;
}  // namespace

struct CorePlayer::CoreLoopState {
    CoreLoopState() : thread(kCoreLoopThreadKind) {
        wake.Init(nullptr);
        tickDone.Init(nullptr);
    }
    ~CoreLoopState() {
        wake.Destroy();
        tickDone.Destroy();
    }
    TSafeThread thread;
    TThreadWait wake;
    TThreadWait tickDone;
    std::atomic<bool> stop{false};
    // Milliseconds of the player's clock.
    std::atomic<double> deadline{0};
    // Ticks asked for and ended, by number: a completion is matched to its ask exactly, where
    // completion times of the millisecond clock could not tell two ticks of one millisecond apart.
    std::atomic<uint64_t> asked{0};
    std::atomic<uint64_t> done{0};
    // Raised each time pacing is switched off, which abandons an ask still unanswered.
    std::atomic<uint32_t> pacing{0};
};

bool CorePlayer::StartCoreLoop() {
    if (m_coreLoop == nullptr) m_coreLoop = new CoreLoopState;
    coreLoopRunning = true;
    m_coreLoop->deadline = GetTime();
    if (!m_coreLoop->thread.IsRunning()) {
        m_coreLoop->stop = false;
        m_coreLoop->thread.Start(&CorePlayer::CoreLoopThreadProc, this, 0, "CoreLoop");
    } else {
        m_coreLoop->wake.Signal();
    }
    if (m_coreLoop->thread.IsRunning()) return true;
    coreLoopRunning = false;
    return false;
}

bool CorePlayer::CoreLoopThreadRunning() const { return m_coreLoop != nullptr && m_coreLoop->thread.IsRunning(); }

double CorePlayer::NextWakeUp() {
    double next = nextFrameTime;
    if (intervals != nullptr) next = std::min(next, intervals->GetNextDeadline());
    next = std::min(next, std::exchange(idleDeadline, std::numeric_limits<double>::infinity()));
    if (std::exchange(localConnectionsWakeSoon, false)) {
        // The step after now, counted in whole 60 Hz steps so that a time on a step moves on.
        const int64_t step = static_cast<int64_t>(GetTime()) * 60 / 1000 + 1;
        next = std::min(next, static_cast<double>(step) * 1000.0 / 60);
    }
    return next;
}

void CorePlayer::UpdateNextDeadline() {
    if (m_coreLoop == nullptr) return;
    m_coreLoop->deadline = NextWakeUp();
}

void CorePlayer::WakeCoreLoop() {
    if (!CoreLoopThreadRunning()) {
        SignalMainRunLoop();
        return;
    }
    m_coreLoop->deadline = GetTime();
    m_coreLoop->wake.Signal();
}

void CorePlayer::SetTickDone() {
    if (m_coreLoop == nullptr) return;
    m_coreLoop->done = m_coreLoop->asked.load();
    m_coreLoop->tickDone.Signal();
}

void CorePlayer::ReleaseCoreLoopTick() {
    if (m_coreLoop == nullptr) {
        coreLoopRunning = false;
        return;
    }
    // The thread may be waiting for a tick that will not be paced any more: it is let go.
    ++m_coreLoop->pacing;
    coreLoopRunning = false;
    m_coreLoop->tickDone.Signal();
}

void CorePlayer::StopCoreLoop() {
    if (m_coreLoop == nullptr) return;
    m_coreLoop->stop = true;
    m_coreLoop->wake.Signal();
    m_coreLoop->tickDone.Signal();
    m_coreLoop->thread.Stop(kCoreLoopStopMs);
    coreLoopRunning = false;
    // A thread that did not end in time keeps only the block TSafeThread shares with it; the
    // events it might still touch are leaked rather than freed under it.
    if (!m_coreLoop->thread.IsRunning()) delete m_coreLoop;
    m_coreLoop = nullptr;
}

void CorePlayer::CoreLoopThreadProc(void* argument) {
    CorePlayer* player = static_cast<CorePlayer*>(argument);
    CoreLoopState* state = player->m_coreLoop;
    int32_t ticks = 0;
    double lastDeadline = -1;
    auto stopping = [&] { return state->stop.load() || state->thread.IsStopRequested(); };
    while (!stopping()) {
        if (!player->coreLoopRunning) {
            // Pacing is off: wait for a restart or the stop.
            state->wake.Wait(static_cast<uint32_t>(kCoreLoopMaxWaitMs));
            continue;
        }
        const double now = player->GetTime();
        double waitMs;
        const double deadline = state->deadline;
        if (ticks < kCoreLoopStartTicks)
            waitMs = k60HzPeriodMs;
        else if (deadline <= now && deadline == lastDeadline)
            waitMs = k60HzPeriodMs;  // the last tick did not move the deadline (frames held): no spin
        else
            waitMs = deadline - now;
        lastDeadline = deadline;
        waitMs = std::clamp(waitMs, 0.0, kCoreLoopMaxWaitMs);
        if (waitMs > 0) state->wake.Wait(static_cast<uint32_t>(std::lround(waitMs)));
        if (stopping()) break;
        if (!player->coreLoopRunning) continue;

        const double tickStart = player->GetTime();
        const uint64_t ask = ++state->asked;
        const uint32_t pacing = state->pacing;
        player->SignalCoreLoopTick(&state->tickDone);
        for (;;) {
            if (state->done >= ask || stopping() || state->pacing != pacing) break;
            const double left = kCoreLoopMaxWaitMs - (player->GetTime() - tickStart);
            if (left <= 0) break;
            if (state->tickDone.Wait(static_cast<uint32_t>(std::lround(left)))) break;
        }
        state->wake.Reset();
        ++ticks;
    }
}
