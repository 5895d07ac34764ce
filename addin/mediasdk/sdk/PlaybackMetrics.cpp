#include "mediasdk/sdk/PlaybackMetrics.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "mediasdk/engine/bitrate/BitrateSwitcher.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"

namespace mediasdk {

namespace {

double toMs(int64_t ns) { return double(ns / 1000000); }

// Where a time on a period's own clock lies on the timeline: the first period's start, the
// periods before it and the time past the period's local start.
double timelinePosition(PeriodManager* periods, int32_t period, double time) {
    const std::vector<PeriodManager::TimelinePeriod> records =
        periods ? periods->timelinePeriods() : std::vector<PeriodManager::TimelinePeriod>();
    if (records.empty()) return time;
    double position = toMs(records.front().virtualStart) + time;
    for (const PeriodManager::TimelinePeriod& r : records) {
        if (r.index >= records.front().index && r.index < period) position += toMs(r.duration);
        if (r.index == period) position -= toMs(r.localStart);
    }
    return position;
}

}  // namespace

int32_t PlaybackMetrics::update() {
    Presenter* presenter = m_core->presenter();
    HTTPStreamer* source = m_core->source();
    const double pt = presenter ? toMs(presenter->getPosition()) : 0.0;
    m_time = pt;
    PeriodManager* periods = nullptr;
    if (source == nullptr || source->getPeriodManager(&periods) != kSuccess) periods = nullptr;
    // While a seek runs, the time is its target; a target inside a period is on that period's clock.
    if (m_core->seekInProgress() && m_core->pendingSeekTime() != -3.0) {
        const int32_t period = m_core->pendingSeekPeriod();
        m_time =
            period == -1 ? m_core->pendingSeekTime() : timelinePosition(periods, period, m_core->pendingSeekTime());
    }
    if (periods == nullptr) return kSDKSuccess;
    const double start = toMs(periods->start());
    const double b = start <= m_time ? start : m_time;
    const double e = toMs(periods->end());
    m_bufferLength = 0.0;
    m_playbackRate = 0.0f;
    double low = m_time;
    double high = m_time;
    if (presenter) {
        Presenter::BufferStatus report;
        presenter->getBufferStatus(&report);
        m_bufferLength = double(presenter->getBufferedMs());
        m_playbackRate = report.rate;
        // Back-buffer starts are the first sound and picture times presented, front-buffer ends
        // the last ones still to come; playing backwards turns both round.
        const bool forwards = m_playbackRate >= 0.0f;
        for (int32_t type : {kMediaAudio, kMediaVideo}) {
            const int64_t back = report.queues.presentedFirst[type];
            const int64_t front = report.queues.pendingLast[type];
            if (back != kTimeNone) low = forwards ? std::min(low, toMs(back)) : std::max(low, toMs(back));
            if (front != kTimeNone) high = forwards ? std::max(high, toMs(front)) : std::min(high, toMs(front));
        }
    }
    m_readHead = high;
    m_bufferTime = m_core->playBufferTime();
    m_playbackRange = TimeRange{b, e};
    double span = e - b;
    double seekableEnd = 0.0;
    if (!periods->isLive()) {
        span -= kSeekableEndMargin;
        seekableEnd = b + span;
    } else {
        seekableEnd = toMs(source->getLiveStartPosition());
    }
    m_seekableRange = TimeRange{b, seekableEnd};
    m_bufferedRange = TimeRange{pt, pt + std::min(b + span - pt, m_bufferLength)};
    m_frontBufferedRange = TimeRange{m_time, high};
    m_backBufferedRange = TimeRange{low, m_time};
    m_frameRate = presenter ? presenter->getCurrentFps() : 0.0f;
    m_droppedFramesCount = presenter ? presenter->getDroppedFrames() : 0;
    const int32_t bandwidth = source->abr() ? source->abr()->currentBandwidth() : -1;
    m_perceivedBandwidth = bandwidth < 0 ? INT32_MAX : bandwidth;
    m_bitRate = int32_t(m_core->currentBitRate());
    return kSDKSuccess;
}

int32_t PlaybackMetrics::reset() {
    m_time = 0.0;
    m_frameRate = 0.0f;
    m_playbackRate = 0.0f;
    m_droppedFramesCount = 0;
    m_perceivedBandwidth = 0;
    m_bitRate = 0;
    m_readHead = 0.0;
    m_bufferTime = 0.0;
    m_bufferLength = 0.0;
    m_playbackRange = TimeRange{0.0, 0.0};
    m_bufferedRange = TimeRange{0.0, 0.0};
    return kSDKSuccess;
}

}  // namespace mediasdk
