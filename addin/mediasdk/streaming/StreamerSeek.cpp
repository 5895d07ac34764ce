#include <algorithm>
#include <cstdio>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"

namespace mediasdk {

int64_t HTTPStreamer::pendingSeek() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_seek.target();
}

int32_t HTTPStreamer::requestSeek(int64_t time, int32_t period, uint8_t toKey, int32_t mode) {
    if (currentPeriodManager() == nullptr) return kWaitingForInit;
    char detail[128];
    std::snprintf(detail, sizeof detail, "pts: %f, period: %d, tokey: %s", double(time) / 1e9, period,
                  toKey ? "true" : "false");
    StepSpan span(m_tracer, "streamer.seek", detail);
    kernel::MutexLocker lock(&m_stateLock);
    m_seek.request(time, period, toKey, mode);
    m_cycle.requestFlush(PassCycle::kFlushAbort);
    m_captionCache.clear();
    stopTrackDemuxers();
    if (m_periodManager != nullptr) m_periodManager->flushPending();
    m_wakeEvent.set();
    return kSuccess;
}

int32_t HTTPStreamer::seekToTime(int64_t time, uint8_t toKey) {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) return kWaitingForInit;
    if (time < manager->start() || time > manager->end()) return kInvalidSeekTime;
    StreamerSink* sink = currentSink();
    const int64_t live = manager->liveStartPosition(sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs);
    const int64_t target = live >= 0 && live < time ? live : time;
    return requestSeek(target, -1, toKey, kSeekByPlayer);
}

int32_t HTTPStreamer::seekToLive() {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) return kWaitingForInit;
    StreamerSink* sink = currentSink();
    const int64_t live = manager->liveStartPosition(sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs);
    if (live == -1) return kInvalidOperation;
    return requestSeek(live, -1, 0, kSeekByPlayer);
}

void HTTPStreamer::seekToClamped(int32_t reason, int64_t time) {
    kernel::MutexLocker lock(&m_stateLock);
    if (reason != kVideoProfileNotSupported || m_periodManager == nullptr) return;
    const int64_t clamped =
        std::clamp(time, m_periodManager->start(), std::max(m_periodManager->start(), m_periodManager->end()));
    (void)requestSeek(clamped, -1, 1, kSeekClamped);
}

int32_t HTTPStreamer::applyPeriodSelection(int32_t period, int32_t kind, int32_t value, int32_t option, bool* restart) {
    constexpr int32_t kKindNeedsSinkState = 3;
    constexpr int32_t kSinkStateReselect = 2;
    *restart = false;
    PeriodManager* manager = nullptr;
    StreamerSink* sink = nullptr;
    {
        kernel::MutexLocker lock(&m_stateLock);
        manager = m_periodManager;
        if (manager == nullptr || m_trick.running()) return kInvalidOperation;
        const int32_t selected = manager->selectForPeriod(period, kind, value, option, restart);
        if (selected != kSuccess) return selected;
        if (!m_started) return kSuccess;
        sink = m_sink;
    }
    // Nothing plays without a sink: the selection takes effect with the next load of data.
    if (sink == nullptr) return kSuccess;
    const int32_t playing = manager->periodIndexAt(sink->currentTime());
    if (*restart) {
        if (playing != (period == -1 ? manager->currentPeriodIndex() : period)) return kSuccess;
        const int64_t now =
            std::clamp(sink->currentTime(), manager->start(), std::max(manager->start(), manager->end()));
        (void)requestSeek(now, -1, 1, kSeekForSelection);
        return 1;
    }
    if (kind == kKindNeedsSinkState) sink->setState(kSinkStateReselect);
    return kNullOperation;
}

}  // namespace mediasdk
