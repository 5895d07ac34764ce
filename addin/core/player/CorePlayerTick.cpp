// One tick of the player: the entry, the abort, the idle step and, when a frame is due, the frame.
#include <cmath>

#include "core/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/PlayerEntryGuard.h"
#include "core/PlayerFrameHooks.h"
#include "core/player/PlayerSound.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
constexpr int32_t kDisplaySleepCheckMs = 10001;
constexpr double kBackgroundBudgetShare = 0.33;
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
            }
        }
        EndTick();
        if (session != nullptr) {
            session->WriteSpan(".tlm.doplay", tickStart, false);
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

// No media engine or sound mixer plays here yet: nothing keeps the display awake.
bool CorePlayer::WantsDisplayAwake() { return false; }

void CorePlayer::ProcessBackgroundMessages(uint32_t budgetMs) { ServiceAsyncMessageQueue(budgetMs); }

void CorePlayer::OnBackgroundMessage(uint32_t budgetMs) {
    // During a tick the messages wait for the next frame check.
    if (tickNesting < 1) ProcessBackgroundMessages(budgetMs);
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
    // Finished channels' completion events reach the content here, on the main thread.
    if (m_sound != nullptr) m_sound->DeliverSoundCompletions();
    if (frameHooks != nullptr) frameHooks->OnIdle();
    ServiceIdleClients();
    bool due;
    if (viewsNeedUpdate && allowFrame && tickStartTime < std::lrint(nextFrameTime)) {
        viewsNeedUpdate = false;
        UpdateAllViews();
    }
    if (!allowFrame || tickStartTime >= std::lrint(nextFrameTime)) {
        due = true;
    } else {
        if (intervals != nullptr) intervals->DoIntervals();
        due = false;
    }
    if (!tornDown && GetCurrentDwzVersion() >= 6) DoActions(0);
    return due;
}
