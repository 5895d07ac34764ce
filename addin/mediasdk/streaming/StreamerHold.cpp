#include <algorithm>
#include <cstdio>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SegmentLoader.h"
#include "mediasdk/streaming/StepSpan.h"

namespace mediasdk {

namespace {

constexpr int32_t kHoldMarginMs = 2000;
constexpr int32_t kShortestHoldMs = 500;
constexpr int64_t kNetworkWaitMs = 3000;

}  // namespace

bool HTTPStreamer::waitMs(int64_t ms) { return m_wakeEvent.wait(std::max<int64_t>(ms, 0) * 1'000'000); }

int32_t HTTPStreamer::holdDelayMs(int32_t targetMs, int32_t bufferedMs, uint32_t now, uint32_t nextRefreshMs) {
    int32_t target = targetMs;
    if (target + kHoldMarginMs > bufferedMs) {
        target /= 2;
        if (target + kHoldMarginMs > bufferedMs) target = (bufferedMs - kHoldMarginMs) / 2;
    }
    // The next live refresh, when it comes sooner, ends the hold.
    const int64_t untilRefresh = int64_t(int32_t(nextRefreshMs - now));
    int64_t delay = int64_t(target) <= untilRefresh ? target : untilRefresh;
    return int32_t(std::max<int64_t>(delay, kShortestHoldMs));
}

void HTTPStreamer::resetTracks(bool resetDemuxers) {
    kernel::MutexLocker lock(&m_stateLock);
    for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
        if (m_tracks.trackDemuxers[i] != nullptr) {
            if (resetDemuxers)
                m_tracks.trackDemuxers[i]->reset();
            else
                m_tracks.trackDemuxers[i]->flush(true);
        }
    m_tracks.forgetOpened();
}

void HTTPStreamer::hold(int32_t code) {
    StreamerSink* sink = currentSink();
    PeriodManager* manager = m_periodManager;
    if (m_cycle.takeProfileSwitch()) {
        setState(kStreamerStreaming);
        m_abr->clearSelection();
        m_cycle.clearSteps();
        const std::string detail = manager != nullptr ? manager->describeCurrentPeriod() : std::string();
        m_relay.onStatus(kVideoProfileNotSupported, &detail, 0);
        (void)switchProfile();
        m_timeline.continuePictures();
        if (sink != nullptr) sink->extendTimeline(m_timeline.position());
        resetTracks(true);
        return;
    }
    m_mainManifestChanged = 0;
    const int32_t periodIndex = manager != nullptr ? manager->currentPeriodIndex() : 0;
    switch (code) {
    case kPeriodHold:
    case kLiveHold: {
        const std::string detail = "periodIndex::=" + std::to_string(periodIndex);
        m_relay.onStatus(code, &detail, 0);
        if (sink != nullptr) sink->holdStarted();
        const int32_t target = manager != nullptr ? manager->targetDurationMs() : 0;
        const int32_t buffered = sink != nullptr ? sink->bufferedMs() : 0;
        const uint32_t next = m_lastLiveRefreshMs + uint32_t(m_liveRefreshMs.load());
        const int32_t delay = holdDelayMs(target, buffered, nowMs(), next);
        char text[128];
        std::snprintf(text, sizeof text, "delay:%f, buffer:%f, target:%f", delay / 1000.0, buffered / 1000.0,
                      target / 1000.0);
        StepSpan span(m_tracer, code == kPeriodHold ? "streamer.hold" : "streamer.liveHold", text);
        (void)waitMs(delay);
        return;
    }
    case kOperationAborted: return;
    case kCurrentPeriodExpired: {
        if (manager != nullptr) manager->expirePeriod();
        const std::string detail = "periodIndex::=" + std::to_string(periodIndex);
        m_relay.onStatus(kCurrentPeriodExpired, &detail, 0);
        m_cycle.skipAll();
        return;
    }
    case kSwitchToAsymmetricProfile:
        if (manager != nullptr && !manager->canSwitchProfile(code)) {
            if (sink != nullptr) sink->holdStarted();
            (void)waitMs(manager->targetDurationMs());
            SegmentBatch discarded;
            (void)manager->nextSegmentBatch(&discarded, 0);
            return;
        }
        break;
    case kAsyncOperationInProgress:
    case kFileNotFound:
    case kParseError:
    case kNetworkError:
    case kHttpTimeOut:
    case kNetworkDown:
    case kCannotLoadPlayList:
    case kContentLengthMismatch:
    case kRenditionM3u8Error:
    case kManifestFileUnexpectedlyChanged: break;
    default: {
        setState(kStreamerStopped);
        m_relay.onStatus(code, nullptr, 1);
        // The worker ends here: without the end, a sink waiting for samples waits for ever.
        endSinkOutput(code);
        return;
    }
    }

    // The recoverable codes.
    {
        kernel::MutexLocker lock(&m_stateLock);
        if (m_state != kStreamerTrickPlay && m_state != kStreamerHalted && m_state != kStreamerSuspended &&
            m_mode == kModeNormal)
            m_state = kStreamerStreaming;
    }
    if (code != kParseError && isNetworkProblem()) {
        m_cycle.clearSteps();
        m_relay.onStatus(kNetworkDown, nullptr, 0);
        (void)waitMs(kNetworkWaitMs);
        return;
    }
    if (m_stopRequested) return;
    bool failedOver = false;
    if (!m_trick.running() && manager != nullptr) {
        if (manager->failOver(0) == kSuccess) {
            failedOver = true;
            m_timeline.continuePictures();
        } else if (StreamSet* streams = manager->streamSet();
                   streams != nullptr && m_abr->switchDown(streams, 0.0f, true)) {
            // The lower profile takes over at the segment that failed.
            failedOver = true;
            m_switchPending = 0;
            if (sink != nullptr) sink->extendTimeline(m_timeline.position());
        }
    }
    if (failedOver) {
        m_failoverDone = 1;
        m_cycle.setBitrateCheck(false);
        m_cycle.setSwitchReason(kSwitchFailover);
        resetTracks(true);
        m_cycle.clearSteps();
        if (code == kRenditionM3u8Error && manager != nullptr) m_errorDetail = manager->describeFailedRendition();
        m_relay.onStatus(code, &m_errorDetail, 0);
        return;
    }
    if (code == kRenditionM3u8Error) {
        if (manager != nullptr) m_errorDetail = manager->describeFailedRendition();
        m_relay.onStatus(kRenditionM3u8Error, &m_errorDetail, 1);
        endSinkOutput(kRenditionM3u8Error);
        m_wakeEvent.reset();
        (void)m_wakeEvent.wait(kernel::kWaitForever);
        return;
    }
    if (m_skipOnFailure)
        m_cycle.skipAll();
    else
        m_cycle.clearSteps();
    ++m_retryCount;
    if (m_skipOnFailure && m_mode == kModeNormal && uint32_t(m_retryCount) < m_maxSkips) {
        m_relay.onStatus(kSegmentSkippedOnFailure, &m_errorDetail, 0);
        m_timeline.beginRetry();
    } else {
        setState(kStreamerStopped);
        m_relay.onStatus(code, &m_errorDetail, 1);
        m_retryCount = 0;
        endSinkOutput(code);
    }
    m_timeline.afterFailure();
}

bool HTTPStreamer::isNetworkProblem() {
    if (m_networkDown || m_stopRequested) return true;
    for (uint32_t t = 0; t < m_tracks.trackLoaders.count(); ++t) replaceTrackLoader(t, nullptr, nullptr);
    auto* source = dynamic_cast<ByteSource*>(m_engineRef->createComponent(m_loaderType));
    if (source == nullptr) return false;
    source->setSessionOwner(m_mediaHost);
    // Held as an input, so that stop can abort it without meeting its open.
    auto* probe = new SegmentLoader(source, nullptr);
    probe->addRef();
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_probe = probe;
    }
    bool problem = probe->open(openParams(m_url, 0, INT64_MAX), m_requestHeaders.networking) != kSuccess;
    if (!problem && !m_stopRequested) {
        // The open is answered when the response or the failure arrives: one read tells which.
        const int32_t answered = probe->readMore(1);
        problem = answered == kNetworkError || answered == kHttpTimeOut;
    }
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_probe = nullptr;
    }
    probe->detach();
    probe->release();
    m_engineRef->destroyComponent(source);
    return problem;
}

}  // namespace mediasdk
