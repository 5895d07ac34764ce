#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"
#include "mediasdk/streaming/StreamerURL.h"

namespace mediasdk {

namespace {

bool isNetworkFailure(int32_t result) {
    return result == kNetworkUnavailable || result == kNetworkError || result == kHttpTimeOut || result == kNetworkDown;
}

}  // namespace

void HTTPStreamer::reportLoaded(int32_t code, const std::string& detail) { m_relay.onLoaded(code, detail); }

RequestHeaders HTTPStreamer::documentHeaders() {
    RequestHeaders headers = m_requestHeaders;
    StreamerSink* sink = currentSink();
    headers.bufferLengthMs = sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs;
    return headers;
}

void HTTPStreamer::loadAndParseMainManifest() {
    for (;;) {
        StepSpan span(m_tracer, "streamer.loadAndParseMainManifest", m_url);
        StreamerSink* sink = currentSink();
        const int32_t bufferMs = sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs;
        std::string detail = "url::=" + m_url;

        if (m_periodManager == nullptr) {
            // Only this thread sets it while the worker runs; the lock is for the readers elsewhere.
            auto* made = dynamic_cast<PeriodManager*>(m_engineRef->createComponent(kPeriodManager));
            {
                kernel::MutexLocker lock(&m_stateLock);
                m_periodManager = made;
            }
            if (m_periodManager == nullptr) {
                setState(kStreamerStopped);
                reportLoaded(kParseError, detail);
                return;
            }
        }
        m_periodManager->initialise(&m_relay, m_periodConfiguration, m_networkMonitor, &m_requestHeaders, m_abr);
        m_periodManager->setTrickPlayCompanion(m_trick.companion());

        int32_t result = kParseError;
        std::string content;
        auto* opener = dynamic_cast<ManifestDocumentOpener*>(m_manifestParser);
        const RequestHeaders headers = documentHeaders();
        ManifestDocument* document = opener != nullptr
                                         ? opener->openDocument(m_manifestKind, m_url, m_periodManager, &headers,
                                                                m_tags.config(), uint8_t(m_loadOption & 0xFF))
                                         : nullptr;
        if (document != nullptr) {
            result = m_periodManager->openMainManifest(document, m_loaderType, m_loadOption, &content);
            document->release();
        }

        if (isNetworkFailure(result)) {
            // Only the name localhost is tried again on the loopback address: a host that merely
            // begins with it is another machine.
            const std::string retry = loopbackRetryUrl(m_url);
            if (!retry.empty()) {
                m_url = retry;
                continue;
            }
        }
        if ((result == kFileNotFound || result == kParseError) && !content.empty()) detail += ",content::=" + content;
        if (result != kSuccess) {
            setState(kStreamerStopped);
            reportLoaded(result, detail);
            return;
        }

        if (m_periodManager->isLive()) {
            const int64_t wanted = m_periodManager->liveStartPosition(bufferMs);
            int64_t actual = wanted;
            (void)m_periodManager->placeInPeriod(0, wanted, &actual);
            if (actual > wanted) m_relay.onStatus(kTimelineTooShort, nullptr, 0);
        } else {
            int64_t actual = 0;
            (void)m_periodManager->placeInPeriod(0, 0, &actual);
        }
        m_periodManager->setLiveStartOption(m_liveStartOption);
        m_liveRefreshMs = m_periodManager->targetDurationMs();
        m_liveWaitMs = m_liveRefreshMs.load();

        m_timeline.placeForLoad(m_periodManager->downloadPosition(false));
        if (sink != nullptr) sink->setStartTime(m_timeline.position());

        SegmentBatch batch;
        const int32_t planned = m_periodManager->nextSegmentBatch(&batch, 0);
        {
            // The state moves before listeners hear of the load, so one asking from its
            // call-back sees where the load ended.
            kernel::MutexLocker lock(&m_stateLock);
            if (m_state != kStreamerStopped) {
                m_state = m_mode == kModeManifestOnly ? kStreamerManifestOnly : kStreamerPaused;
                m_streamFormatPending = 1;
                m_abr->clearSelection();
            }
        }
        reportLoaded(planned, detail);
        return;
    }
}

bool HTTPStreamer::updateLiveManifest() {
    if (m_periodManager == nullptr || !m_periodManager->isLive()) return true;
    StepSpan span(m_tracer, "streamer.updateLiveManifest", m_url);
    int32_t result = kSuccess;
    const uint32_t now = nowMs();
    if (uint32_t(now - m_lastLiveRefreshMs) > uint32_t(m_liveRefreshMs)) {
        bool updated = false;
        result = m_periodManager->refreshLive(&updated);
        if (result == kSuccess) {
            m_lastLiveRefreshMs = nowMs();
            if (m_mode == kModeBackground && m_restartOnLiveStart) {
                const int64_t live = getLiveStartPosition();
                if (live != m_lastLiveStart) {
                    m_lastLiveStart = live;
                    if (StreamerSink* sink = currentSink(); sink != nullptr) sink->restart();
                }
            }
        }
        m_liveWaitMs = updated ? m_liveRefreshMs.load() : m_liveRefreshMs.load() / 2;
    }
    switch (result) {
    case kSuccess:
    case kLiveWindowMovedBackward: return true;
    case kOperationAborted: return false;
    case kCurrentPeriodExpired: {
        const std::string detail = "periodIndex::=" + std::to_string(m_periodManager->currentPeriodIndex());
        m_relay.onStatus(kCurrentPeriodExpired, &detail, 0);
        m_cycle.skipAll();
        return true;
    }
    default: hold(isNetworkProblem() ? result : kCannotLoadPlayList); return false;
    }
}

int32_t HTTPStreamer::updateMainManifest(bool apply) {
    StepSpan span(m_tracer, "streamer.updateMainManifest", m_url);
    auto* opener = dynamic_cast<ManifestDocumentOpener*>(m_manifestParser);
    if (opener == nullptr || m_periodManager == nullptr) return kCannotHandleMainManifestUpdate;
    const RequestHeaders headers = documentHeaders();
    ManifestDocument* document = opener->openDocument(m_manifestKind, m_url, m_periodManager, &headers, m_tags.config(),
                                                      uint8_t(m_loadOption & 0xFF));
    if (document == nullptr) return kCannotHandleMainManifestUpdate;
    int32_t result = kCannotHandleMainManifestUpdate;
    if (document->fetch(m_abr, 0, 0, nullptr, m_loadOption) == kSuccess)
        result = m_periodManager->applyMainManifestUpdate(document, apply);
    document->release();
    return result;
}

void HTTPStreamer::checkMainManifestRefresh() {
    if (m_periodManager == nullptr || !m_periodManager->isLive() || m_mainRefreshMinutes <= 0 ||
        !m_cycle.bitrateCheckDue())
        return;
    const uint32_t now = nowMs();
    if (!m_mainRefreshStarted) {
        m_mainRefreshStarted = true;
        m_lastMainRefreshMs = now;
        return;
    }
    if (uint32_t(now - m_lastMainRefreshMs) <= uint32_t(m_mainRefreshMinutes) * 60000u) return;
    const int32_t result = updateMainManifest(false);
    if (result == kManifestUpdateToBeHandled) {
        m_mainManifestChanged = 1;
    } else if (result == kCannotHandleMainManifestUpdate) {
        m_relay.onStatus(kCannotHandleMainManifestUpdate, &m_url, 0);
    }
    m_lastMainRefreshMs = nowMs();
}

}  // namespace mediasdk
