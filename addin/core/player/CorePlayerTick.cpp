// One tick of the player: the entry, the abort, the idle step and, when a frame is due, the frame.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/CorePlayer/PlayerSdkEvents.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/player/PlayerSound.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "core/splay/TimelineSound.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
constexpr int32_t kDisplaySleepCheckMs = 10001;
constexpr double kBackgroundBudgetShare = 0.33;
// The summed lateness (ms) of the late ring that earns frames ahead of the sound.
constexpr int32_t kMinLateness = 44;
constexpr int32_t kMaxLateness = 3999;
// A hardware change is told this long after it was first seen: devices come and go in bursts.
constexpr int32_t kHardwareChangeSettleMs = 200;
constexpr const char kEnterMark[] = ".enter";
constexpr const char kExitSpan[] = ".exit";
}  // namespace

bool CorePlayer::HandleAbort() {
    if (scriptRunning) return m_abortStatus;
    if (!m_abortStatus) return false;
    if (abortHandled) return true;
    abortHandled = true;
    HandleFSCommand("FSCommand:quit", "", 1);
    ResetPlayer(true);
    return m_abortStatus;
}

bool CorePlayer::IsShuttingDown() {
    if (inIntervalCallback) return false;
    return HandleAbort();
}

void CorePlayer::DoPlay(bool allowFrame) {
    PlayerEntryGuard::Run(this, [&] {
        if (!inIntervalCallback && HandleAbort()) return;
        // No span object: its destructor would not run if a heap failure jumps out of the tick.
        zvm::PlayerTelemetry* session = telemetry != nullptr && telemetry->active ? telemetry : nullptr;
        const uint64_t tickStart = session != nullptr ? session->GetTime() : 0;
        // The outermost tick is marked as entered and its whole run is the ".exit" span.
        const bool outermost = session != nullptr && session->nesting == 0;
        if (outermost) session->WriteMark(kEnterMark);
        if (session != nullptr) ++session->nesting;
        ++tickNesting;
        if (CanRunFrame()) {
            const int32_t now = GetTime();
            if (now - lastPowerCheckTime >= kDisplaySleepCheckMs) {
                lastPowerCheckTime = now;
                const bool keep = WantsDisplayAwake();
                if (CanHoldDisplaySleepAssertion()) {
                    if (keep)
                        PreventDisplaySleep();
                    else
                        AllowDisplaySleep();
                } else if (keep) {
                    UpdateActivityImpl();
                }
            }
            if (DoIdle(allowFrame)) {
                DoFrame();
                UpdateFrameStats();
                AutoAdjustQuality();
                DispatchStageStateChange();
                if (s_hooks.recorderFrameDrawn != nullptr && globals() != nullptr) s_hooks.recorderFrameDrawn(this);
            }
        }
        EndTick();
        if (session != nullptr) {
            session->WriteSpan(".tlm.doplay", tickStart, false);
            if (outermost) session->WriteSpan(kExitSpan, tickStart, false);
            if (session->nesting > 0) --session->nesting;
        }
    });
}

void CorePlayer::EndTick() {
    if (coreLoopRunning) {
        UpdateNextDeadline();
        lastTickEndTime = GetTime();
        SetTickDone();
    }
    --tickNesting;
}

bool CorePlayer::CanRunFrame() {
    if (frameHoldCount > 0 || framePauseCount > 0 || streamCloseHold) return false;
    ProcessBackgroundMessages(static_cast<uint32_t>(RootFrameInterval() * kBackgroundBudgetShare));
    if (!timelineStarted || actionDepth != 0) return false;
    // The purge of the bitmap cache the heap asked for while frames were paced.
    if (bitmapPurgePending) PurgeBitmapCache();
    return true;
}

void CorePlayer::CheckHardwareChange() {
    CoreGlobals* owner = globals() != nullptr ? globals() : CoreGlobals::Instance();
    if (owner == nullptr || !owner->hardwareChangePending()) return;
    const int32_t now = GetTime();
    if (owner->hardwareChangeDue == 0) owner->hardwareChangeDue = now + kHardwareChangeSettleMs;
    if (now <= owner->hardwareChangeDue) return;
    owner->ClearHardwareChange();
    DeliverHardwareChange();
}

// The player's sounds in the process's mixer keep the display awake where the platform lets them.
bool CorePlayer::WantsDisplayAwake() {
    if (m_sound == nullptr || !MediaKeepsDisplayAwake()) return false;
    CoreGlobals* owner = globals() != nullptr ? globals() : CoreGlobals::Instance();
    CoreSoundMix* mix = owner != nullptr ? owner->ExistingSoundMix() : nullptr;
    return mix != nullptr && mix->HasPlayerSounds(m_sound);
}

void CorePlayer::ProcessBackgroundMessages(uint32_t budgetMs) { ServiceAsyncMessageQueue(budgetMs); }

void CorePlayer::OnBackgroundMessage(uint32_t budgetMs) {
    // During a tick the messages wait for the next frame check.
    if (tickNesting < 1) ProcessBackgroundMessages(budgetMs);
}

bool CorePlayer::SyncFramesToSound(bool* due) {
    CoreGlobals* owner = globals() != nullptr ? globals() : CoreGlobals::Instance();
    CoreSoundMix* mix = owner != nullptr ? owner->ExistingSoundMix() : nullptr;
    if (mix == nullptr || !mix->IsDeviceOpen()) return false;
    framesFollowSound = true;
    if (m_sound != nullptr) mix->ServiceChannels(m_sound);
    ScriptThread* timeline = SoundPacedTimeline(this);
    TimelineStreamSound* sound = timeline != nullptr ? timeline->StreamSound() : nullptr;
    int32_t soundFrame = 0;
    int32_t interval = 0;
    if (sound == nullptr || !sound->PlayFrame(this, &soundFrame, &interval)) return false;
    framesDue = soundFrame - timeline->CurrentFrame();
    if (GetCurrentDwzVersion() >= 6) {
        // Ticks that keep arriving late get frames ahead of the sound, one block's worth per
        // block of lateness.
        lateRing[lateRingIndex] = tickStartTime - static_cast<int32_t>(std::lrint(nextFrameTime));
        lateRingIndex = (lateRingIndex + 1) % kLateRingSize;
        int32_t sum = 0;
        int32_t largest = 0;
        for (const int32_t late : lateRing) {
            sum += late;
            largest = std::max(largest, late);
        }
        const int32_t lateness = sum - largest;
        if (lateness >= kMinLateness && lateness <= kMaxLateness) {
            static constexpr int kRateShift[4] = {3, 2, 1, 0};
            const int32_t blockMs =
                ((sound->SamplesPerBlock() << kRateShift[(sound->Format() & kSoundRateMask) >> kSoundRateShift]) * 10) /
                441;
            const double rootInterval = RootFrameInterval();
            if (blockMs != 0)
                framesDue += (lateness / 4 + static_cast<int32_t>(rootInterval) +
                              static_cast<int32_t>(std::lrint(rootInterval * 0.5))) /
                             blockMs;
        } else if (largest > 0) {
            std::fill(std::begin(lateRing), std::end(lateRing), 0);
        }
    }
    soundSyncThread = timeline;
    if (framesDue <= 0 && coreLoopRunning) {
        if (vsyncFrames) {
            idealFrameTime = tickStartTime + std::max(k60HzInterval, static_cast<double>(interval));
            nextFrameTime = std::trunc(idealFrameTime * 0.06) * k60HzInterval;
        } else {
            idealFrameTime = nextFrameTime = tickStartTime + static_cast<double>(interval);
        }
    }
    *due = framesDue > 0;
    return true;
}

bool CorePlayer::DoIdle(bool allowFrame) {
    if (!inIntervalCallback && HandleAbort()) return false;
    if (printing) return false;
    if (platformDialogPending && m_ownerPlayer == this) {
        platformDialogPending = false;
        ShowPlatformDialog();
    }
    tickStartTime = GetTime();
    framesDue = 1;
    soundSyncThread = nullptr;
    framesFollowSound = false;
    DoSoundCompletions();
    if (frameHooks != nullptr) frameHooks->OnIdle();
    ServiceIdleClients();
    if (s_hooks.recorderIdle != nullptr) s_hooks.recorderIdle(this);
    if (viewsNeedUpdate && allowFrame && tickStartTime < std::lrint(nextFrameTime)) {
        viewsNeedUpdate = false;
        UpdateAllViews();
    }
    bool due = false;
    if (!SyncFramesToSound(&due)) {
        CheckHardwareChange();
        if (!allowFrame || tickStartTime >= std::lrint(nextFrameTime)) {
            due = true;
        } else if (intervals != nullptr) {
            intervals->DoIntervals();
        }
    }
    // What SDK threads posted reaches the script listeners here, after the other idle work.
    if (!tornDown && sdkEventQueue != nullptr) sdkEventQueue->FlushOnIdle();
    if (!tornDown && GetCurrentDwzVersion() >= 6) DoActions(0);
    return due;
}
