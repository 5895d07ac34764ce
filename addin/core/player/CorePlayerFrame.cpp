// The frame step and frame pacing: absolute frame times, late ticks resynchronised, not drifting.
#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/View.h"
#include "core/player/PlayerSound.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
constexpr int32_t kThrottleCheckDelayMs = 500;
constexpr int32_t kMinTimerHundredthsMs = 100;
constexpr int32_t kAutoQualityMinFrames = 3;
constexpr int32_t kAutoQualityMinCalls = 10;
constexpr double kFastFrameShare = 0.25;
}  // namespace

double CorePlayer::ScheduleInterval() const {
    double interval = RootFrameInterval();
    if (vsyncFrames && interval < k60HzInterval) interval = k60HzInterval;
    return interval;
}

void CorePlayer::ScheduleNextFrame() {
    const double interval = ScheduleInterval();
    double due = framesDue * interval + idealFrameTime;
    const double tick = tickStartTime;
    if (interval > 0 && (tick > due + 2 * interval || tick < due - 2 * interval)) {
        double phase = std::fmod(due - tick, interval);
        if (phase < 0) phase += interval;
        due = tick + phase;
    }
    idealFrameTime = due;
    if (!vsyncFrames)
        nextFrameTime = due;
    else if (due >= tick)
        nextFrameTime = std::trunc(due * 0.06) * k60HzInterval;
}

bool CorePlayer::DoFrame() {
    if (telemetry != nullptr && telemetry->active && rootMovie != nullptr)
        telemetry->WriteIntMetric(".dwz.frame", rootMovie->CurrentFrame());
    UpdateRepaintThrottle();
    lastFrameTime = tickStartTime;
    ScheduleNextFrame();
    // Glyph images unused for a while leave the caches.
    if (displayList != nullptr && DisplayList::s_hooks.frameCaches != nullptr)
        DisplayList::s_hooks.frameCaches(displayList, tickStartTime);
    if (framesDue >= 2) framesSkipped += framesDue - 1;
    framesRun += framesDue;
    while (framesDue > 0) {
        --framesDue;
        {
            const zvm::TelemetrySpan tags(telemetry, ".dwztags");
            if (rootMovie != nullptr) rootMovie->AdvanceFrame();
            AdvanceLevels();
        }
        RunFrameScripts();
        if (frameHooks != nullptr) frameHooks->OnFrameAdvanced();
        if (intervals != nullptr) intervals->DoIntervals();
        if (m_abortStatus) return true;
        DoSoundCompletions();
        DoActions(0);
    }
    DoURLRequests(0);
    StepPolicyFiles(0);
    StepMovieLoads(0);
    if (!LegacyScriptRunning()) ReleaseRetiredMovieData();
    if (frameHooks != nullptr && !m_abortStatus) frameHooks->OnBeforeRender();
    // Objects that moved under a still pointer get their over and out all the same; a view busy
    // composing waits for the next frame.
    const View* view = displayList != nullptr ? displayList->GetView() : nullptr;
    if (displayList != nullptr && (view == nullptr || !view->IsCompositionBusy())) {
        const zvm::TelemetrySpan buttons(telemetry, ".player.buttons");
        if (!buttonRefreshOff && mouseButtonState >= 0)
            RouteMouseEvent(displayList, kMouseFrame, lastMousePoint.x, lastMousePoint.y, 0, nullptr);
    }
    return true;
}

void CorePlayer::DoSoundCompletions() {
    // Finished channels' completion events reach the content on the main thread.
    if (m_sound == nullptr) return;
    const zvm::TelemetrySpan span(telemetry, ".player.soundcompletioncallback");
    m_sound->DeliverSoundCompletions();
}

void CorePlayer::UpdateAllViews() {
    if (displayList != nullptr) UpdateScreen(displayList);
}

void CorePlayer::AutoAdjustQuality() {
    if (autoQuality) {
        const double interval = RootFrameInterval();
        const int32_t spent = GetTime() - tickStartTime;
        if (spent > interval || framesDue >= 2)
            ++slowFrames;
        else if (spent < std::lrint(interval * kFastFrameShare))
            ++fastFrames;
        const int32_t countedBefore = countedFrames++;
        if (countedBefore > kAutoQualityMinFrames && autoQualityCalls > kAutoQualityMinCalls) {
            const int32_t before = quality;
            if (quality == kQualityHigh) {
                if (countedFrames < 3 * slowFrames) quality = kQualityLow, autoQualityCalls = 0;
            } else if (countedFrames < 3 * fastFrames) {
                quality = kQualityHigh, autoQualityCalls = 0;
            }
            // The stage is scaled for its quality: a switch scales it again.
            if (quality != before && displayList != nullptr) ResizeView(displayList, kRedrawAll);
        }
    }
    ++autoQualityCalls;
    UpdatePlatformWindow(0);
}

void CorePlayer::DispatchStageStateChange() {
    if (requestedStageState == kStageResumed) {
        if (stageState == kStageThrottled && frameHooks != nullptr) {
            const double rate = rootMovie != nullptr ? rootMovie->FrameRate() : 0;
            frameHooks->OnStageStateChange(false, rate);
        }
        stageState = kStageResumed;
    } else if (requestedStageState == kStageThrottled) {
        if (stageState != kStageThrottled && frameHooks != nullptr)
            frameHooks->OnStageStateChange(true, std::floor(throttleFrameRate));
        stageState = kStageThrottled;
    }
}

void CorePlayer::RequestStageState(int32_t state, double frameRate) {
    if (state != kStageThrottled && state != kStageResumed) return;
    requestedStageState = state;
    if (state == kStageThrottled) throttleFrameRate = frameRate;
}

bool CorePlayer::StartTimer(int32_t intervalHundredthsMs) {
    zvm::TelemetrySpan span(telemetry, ".starttimer");
    if (UsesFrameTimerThread(intervalHundredthsMs / 100.0)) return StartCoreLoop();
    if (!StartPlatformTimer(intervalHundredthsMs)) return false;
    ++platformTimerCount;
    return true;
}

static int32_t TimerInterval(double interval) {
    const long hundredths = std::lrint(interval * 100);
    return hundredths < 1 ? kMinTimerHundredthsMs : static_cast<int32_t>(hundredths);
}

void CorePlayer::OnMovieStart() {
    if (frameTimerStarted || !timelineStarted) return;
    const double interval = RootFrameInterval();
    if (!(interval > 0)) return;
    if (!StartTimer(TimerInterval(interval))) return;
    frameTimerStarted = true;
    const int32_t now = GetTime();
    tickStartTime = now;
    idealFrameTime = nextFrameTime = now;
    lastRepaintTime = now;
    lastFrameTime = static_cast<int32_t>(std::lrint(idealFrameTime));
    nextThrottleCheck = lastFrameTime + kThrottleCheckDelayMs;
    repaintDivisor = kInitialRepaintDivisor;
    minRepaintInterval = 0;
    framesDue = 1;
    ScheduleNextFrame();
    framesDue = 0;
    WriteMovieStartTelemetry();
}

bool CorePlayer::RestartFrameTimer() {
    if (!timelineStarted) return false;
    const double interval = RootFrameInterval();
    if (!(interval > 0)) return false;
    return StartTimer(TimerInterval(interval));
}

void CorePlayer::StopFrameTimer(double interval) {
    if (UsesFrameTimerThread(interval)) {
        ReleaseCoreLoopTick();
    } else if (platformTimerCount > 0) {
        StopPlatformTimer();
        --platformTimerCount;
    }
}
