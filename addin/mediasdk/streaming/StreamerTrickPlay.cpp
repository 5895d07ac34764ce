#include <cstdio>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"
#include "mediasdk/streaming/TrickBurst.h"

namespace mediasdk {

namespace {

constexpr const char* kEndReasonNames[] = {"Play", "Pause", "SlowMo", "Seek", "EOS", "Error", "Ended"};
constexpr int32_t kEndSeek = 3;
constexpr int32_t kEndEOS = 4;
constexpr int32_t kEndEnded = 6;
constexpr int32_t kSeekAfterTrickPlay = 4;
constexpr int64_t kOneSecondNs = 1'000'000'000;
constexpr int64_t kIdlePollNs = 100'000'000;

}  // namespace

void HTTPStreamer::stopTrackDemuxers() {
    kernel::MutexLocker lock(&m_stateLock);
    for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
        if (m_tracks.trackDemuxers[i] != nullptr) m_tracks.trackDemuxers[i]->stop();
}

void HTTPStreamer::awaitWorkerIdle() {
    // A worker that stops, or never started, would leave the caller waiting for ever.
    while (!m_idleEvent.wait(kIdlePollNs))
        if (m_stopRequested || !workerRunning()) return;
}

bool HTTPStreamer::canPlayAtRate(float rate) {
    PeriodManager* manager = nullptr;
    StreamerSink* sink = nullptr;
    {
        kernel::MutexLocker lock(&m_stateLock);
        manager = m_periodManager;
        sink = m_sink;
    }
    if (manager == nullptr) return false;
    if (rate > 0.0f && rate < BitrateSwitcher::kTrickRate) return true;
    return manager->offersTrickPlay(sink != nullptr ? sink->currentTime() : 0);
}

int32_t HTTPStreamer::startTrickPlay(int64_t origin, float speed) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%3.0fx, pts0: %f", double(speed), double(origin) / 1e9);
    StepSpan span(m_tracer, "streamer.startTrickPlay", detail);
    // Outside the lock: the companion is the player's object.
    m_trick.quietCompanion();
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_cycle.requestFlush(PassCycle::kFlushAbort);
        m_captionCache.clear();
        stopTrackDemuxers();
        if (m_periodManager != nullptr) m_periodManager->cancel();
        m_tracks.openedUrls.clear();
        m_tracks.rangeStarts.clear();
        m_tracks.rangeEnds.clear();
        m_state = kStreamerSuspended;
        m_idleEvent.reset();
        m_seek.cancel();
        m_seek.setApplied(false);
        m_wakeEvent.set();
    }
    awaitWorkerIdle();
    kernel::MutexLocker lock(&m_stateLock);
    if (m_periodManager != nullptr) m_periodManager->resetDownloadState();
    m_trick.begin(origin, speed);
    if (m_trick.burst() == nullptr)
        m_trick.adoptBurst(new TrickBurst(
            [this](MediaSample* sample, int32_t flag) {
                if (StreamerSink* sink = currentSink(); sink != nullptr)
                    sink->deliver(sample, flag, kNoTime);
                else
                    sample->release();
            },
            [this] { return m_trick.takenUp() && !m_trick.endRequested() && !m_stopRequested; }));
    m_state = kStreamerTrickPlay;
    m_seek.cancel();
    m_trick.burst()->releaseLast();
    m_trick.setAnchorPending(false);
    m_streamFormatPending = 0;
    m_wakeEvent.set();
    return kSuccess;
}

int64_t HTTPStreamer::endTrickPlay(int32_t reason, bool wait) {
    const bool known = reason >= 0 && reason < int32_t(std::size(kEndReasonNames));
    StepSpan span(m_tracer, "streamer.endTrickPlay", known ? kEndReasonNames[reason] : "Unknown");
    if (wait) m_idleEvent.reset();
    // What the sink answers is read before the lock: no call into it runs under the lock.
    StreamerSink* sink = currentSink();
    const int64_t sinkTime = sink != nullptr ? sink->currentTime() : 0;
    const int32_t bufferMs = sink != nullptr ? sink->bufferTimeMs() : 0;
    int64_t resume = sinkTime;
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_trick.requestEnd(reason);
        m_state = kStreamerSuspended;
        PeriodManager* manager = m_periodManager;
        if (reason == kEndEOS && manager != nullptr) {
            if (m_trick.speed() < 0.0f) {
                resume = manager->start();
            } else {
                resume = manager->end() - kOneSecondNs;
                const int64_t live = manager->liveStartPosition(bufferMs);
                if (live > 0 && live < resume) resume = live;
            }
        }
        m_cycle.requestFlush(PassCycle::kFlushAbort);
        if (manager != nullptr) manager->cancel();
        m_captionCache.clear();
        stopTrackDemuxers();
        m_streamFormatPending = 1;
        m_wakeEvent.set();
    }
    if (wait) awaitWorkerIdle();
    TrickPlayCompanion* companion = nullptr;
    uint8_t saved = 0;
    {
        kernel::MutexLocker lock(&m_stateLock);
        // Placed once the worker is idle: a trick cycle still running would move the download
        // position on from there.
        if (reason != kEndEOS && reason != kEndSeek && m_periodManager != nullptr) {
            int64_t actual = resume;
            (void)m_periodManager->placeAtTime(resume, &actual);
        }
        if (m_periodManager != nullptr) m_periodManager->resetDownloadState();
        resetTracks(true);
        m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
        m_currentPeriodId = 0;
        m_abr->setRate(1.0f);
        m_trick.finish();
        // Only a worker known to be idle lets go of the frames it repeats; otherwise the next
        // start (or the destructor) does.
        if (wait && m_trick.burst() != nullptr) m_trick.burst()->releaseLast();
        m_seek.setMode(kSeekAfterTrickPlay);
        m_trick.clearEndRequest();
        m_trick.setAnchorPending(false);
        if (reason != kEndSeek && reason != kEndEnded) {
            m_seek.request(resume, -1, 1, kSeekAfterTrickPlay);
        }
        m_abr->reset();
        m_cycle.setBitrateCheck(true);
        m_state = reason == kEndEnded ? kStreamerEnded : kStreamerStreaming;
        m_wakeEvent.set();
        companion = m_trick.takeSavedCompanion(&saved);
    }
    if (companion != nullptr) companion->setCompanionState(saved);
    return resume;
}

}  // namespace mediasdk
