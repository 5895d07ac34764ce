// The ad side of a player core's seeks: the application's ad policy is asked where a seek goes
// (through the breaks it would pass, or past them), its answer comes back as
// SEEK_POSITION_ADJUSTED, and the seek runs from there; a seek sent through breaks goes on to
// its target once they have played.
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/AdManager.h"
#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

constexpr double kLivePoint = -2.0;
constexpr double kNsPerMs = 1000000.0;
constexpr int64_t kHalfMsNs = 500000;

}  // namespace

double MediaPlayerCore::playedTime() {
    // The current time is on the content's clock (inside an inserted ad, its break's position);
    // seeks and breaks are on the played one.
    const double t = currentTime();
    return m_timeline ? m_timeline->convertToVirtualTime(t) : t;
}

bool MediaPlayerCore::prepareSeekPolicy(double position, int32_t mode) {
    if (position == kLivePoint && isLive()) return false;
    if (m_adPlaybackTracker == nullptr || m_adManager == nullptr) return false;
    m_metrics->update();
    const double time = mode == int32_t(AdPolicyMode::TRICK_PLAY) && m_timeline
                            ? m_timeline->convertToVirtualTime(m_trickPlayStartPosition)
                            : playedTime();
    const SdkRef<AdPolicyInfo> info = SdkRef<AdPolicyInfo>::adopt(m_adManager->makePolicyInfo(time));
    // Without a policy to ask the seek runs at once (it would otherwise wait for an answer that
    // never comes).
    if (!info) return false;
    // Content must not play on past a break while the answer is on its way.
    if (m_policyAnswersDue == 0) m_policyPausedPresenter = false;
    if (m_status.load() == S::PLAYING && m_presenter != nullptr) {
        (void)m_presenter->pause();
        m_policyPausedPresenter = true;
    }
    m_policyMode = mode;
    m_seekBreaksToPlay.clear();
    m_seekResumeTarget = -3.0;
    // Counted before asking: a dispatcher without a queue delivers the answer at once.
    ++m_policyAnswersDue;
    if (info->evaluate(-1, mode, position, time) == kSDKSuccess) return true;
    // Not asked after all: the seek runs at once, the presenter plays on unless an earlier
    // answer is still to come.
    if (--m_policyAnswersDue == 0 && m_policyPausedPresenter) {
        (void)m_presenter->play();
        m_policyPausedPresenter = false;
    }
    return false;
}

void MediaPlayerCore::onSeekPositionAdjustedEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<SeekEvent*>(event);
    // Only the answer to the core's own last question runs a seek.
    if (e == nullptr || m_policyAnswersDue == 0 || --m_policyAnswersDue != 0) return;
    const bool resume = m_policyPausedPresenter;
    m_policyPausedPresenter = false;
    const S s = m_status.load();
    if (s < S::PREPARED || s > S::COMPLETED) return;
    m_metrics->update();
    int32_t period = -1;
    double position = e->actualPosition;
    resolvePeriodPosition(e->actualPosition, &period, &position);
    const int32_t answer = internalSeek(period, position);
    m_startSeekIssued = false;
    if (m_policyMode != int32_t(AdPolicyMode::SEEK)) {
        // Trick play ended: back to the selected rate where the seek lands.
        if (m_rate != 0.0f) {
            if (m_presenter) (void)m_presenter->play();
            setStatus(S::PLAYING, nullptr);
            m_ratePlaying = 1.0f;
        } else {
            if (m_presenter) (void)m_presenter->pause();
            setStatus(S::PAUSED, nullptr);
            m_ratePlaying = 0.0f;
        }
        postRatePlaying();
        m_leavingTrickPlay = false;
        m_trickPlayStartPosition = -1.0;
    } else if (resume && s == S::PLAYING && m_presenter) {
        // Paused for the question; not when the application paused meanwhile.
        (void)m_presenter->play();
    }
    startTimeTimer();
    if (answer != kSDKSuccess) {
        // The seek was accepted when it was asked for: its failure is reported as a seek's.
        m_statusBeforeSeek.store(s);
        m_pendingSeekPeriod = period;
        m_pendingSeekTime = position;
        m_seekBreaksToPlay.clear();
        onSeekFinished(answer);
    }
}

void MediaPlayerCore::resolvePeriodPosition(double time, int32_t* period, double* position) {
    *period = -1;
    *position = time;
    PeriodManager* manager = nullptr;
    if (m_source == nullptr || m_source->getPeriodManager(&manager) != kSuccess || manager == nullptr) return;
    const std::vector<PeriodManager::TimelinePeriod> periods = manager->timelinePeriods();
    const auto ns = int64_t(time * kNsPerMs + 0.5);
    for (size_t i = 0; i < periods.size(); ++i) {
        const PeriodManager::TimelinePeriod& p = periods[i];
        if (ns < p.virtualStart || ns >= p.virtualStart + p.duration) continue;
        // On the period's own clock, rounded to the millisecond.
        const int64_t local = ns - p.virtualStart + p.localStart;
        const double ms = double((local + kHalfMsNs) / int64_t(kNsPerMs));
        if (ms < double(p.localStart + p.duration) / kNsPerMs || i + 1 == periods.size()) {
            *period = p.index;
            *position = ms;
        } else {
            *period = periods[i + 1].index;
            *position = double(periods[i + 1].localStart) / kNsPerMs;
        }
        return;
    }
}

void MediaPlayerCore::playAdBreaksBeforeSeek(std::vector<int32_t> breakIds, double target) {
    m_seekBreaksToPlay = std::move(breakIds);
    m_seekResumeTarget = target;
}

bool MediaPlayerCore::continueSeekAfterAdBreak(const AdBreakTimelineItem* item) {
    if (item == nullptr || m_seekBreaksToPlay.empty() || m_seekBreaksToPlay.front() != item->id) return false;
    m_seekBreaksToPlay.erase(m_seekBreaksToPlay.begin());
    double next = m_seekResumeTarget;
    // The next break still on the timeline, else the seek's own target.
    AdBreakTimelineItemSnapshot* breaks = nullptr;
    if (m_timeline && m_timeline->adBreakItems(&breaks) == kSDKSuccess && breaks != nullptr) {
        while (!m_seekBreaksToPlay.empty()) {
            const AdBreakTimelineItem* found = nullptr;
            for (uint32_t i = 0; i < breaks->count() && found == nullptr; ++i)
                if ((*breaks)[i]->id == m_seekBreaksToPlay.front()) found = (*breaks)[i];
            if (found != nullptr) {
                next = found->virtualRange.begin;
                break;
            }
            m_seekBreaksToPlay.erase(m_seekBreaksToPlay.begin());
        }
        breaks->release();
    }
    if (m_seekBreaksToPlay.empty()) m_seekResumeTarget = -3.0;
    (void)seekDirect(next);
    return true;
}

}  // namespace mediasdk
