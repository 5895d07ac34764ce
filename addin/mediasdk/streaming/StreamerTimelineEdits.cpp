// Edits of the presentation's timeline while it streams: periods inserted at a time or inside a
// period, ranges replaced or erased. The period manager makes the edit; the streamer keeps what
// it already sent in step with it.
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

// The shift an edit made to the timeline, from its end before and after; 0 when either end is
// open (a live presentation).
int64_t endShift(int64_t before, int64_t after) {
    if (before == kNoTime || after == kNoTime) return 0;
    return after - before;
}

}  // namespace

void HTTPStreamer::finishTimelineEdit(int32_t result, int64_t editPoint, int64_t before, int64_t shift, bool sendGap) {
    if (result != kSuccess) return;
    if (m_started == 0) {
        // Nothing was sent yet: the switcher's next decision sees the new timeline.
        m_cycle.setBitrateCheck(true);
    } else if (sendGap && shift != 0 && editPoint < before) {
        // Content already sent or playing moved: the sink hears the gap from the worker, whose
        // send timeline it is.
        StreamerSink* sink = m_sink;
        const bool passed = sink != nullptr && sink->currentTime() > editPoint;
        m_pendingEditGaps.push_back({passed ? kMarkerGapPassed : kMarkerGap, shift});
    }
    m_editExtendsTimeline = true;
    m_manifestDirty = 1;
    m_wakeEvent.set();
}

void HTTPStreamer::finishRangeEdit(bool currentRemoved, bool dropInFlight) {
    m_currentPeriodId = m_periodManager->currentPeriodId();
    if (currentRemoved) m_state = kStreamerHalted;
    if (dropInFlight) {
        m_cycle.requestFlush(PassCycle::kFlushAbort);
        m_captionCache.clear();
        stopTrackDemuxers();
    }
}

template <typename Edit, typename Point>
int32_t HTTPStreamer::runTimelineEdit(Point point, bool sendGap, bool range, Edit edit) {
    kernel::MutexLocker lock(&m_stateLock);
    PeriodManager* manager = m_periodManager;
    if (manager == nullptr) return kWaitingForInit;
    // Where the downloads had got to, up to the period's end once playback started.
    const int64_t before = manager->downloadPosition(m_started != 0);
    const int64_t editPoint = point(manager);
    const int64_t endBefore = manager->end();
    bool currentRemoved = false, dropInFlight = false;
    const int32_t result = edit(manager, &currentRemoved, &dropInFlight);
    if (range && result == kSuccess) finishRangeEdit(currentRemoved, dropInFlight);
    finishTimelineEdit(result, editPoint, before, endShift(endBefore, manager->end()), sendGap);
    return result;
}

int32_t HTTPStreamer::insertAt(int64_t time, ManifestDocument* document) {
    return runTimelineEdit([time](PeriodManager*) { return time; }, true, false,
                           [&](PeriodManager* m, bool*, bool*) { return m->insertAtTime(time, document); });
}

int32_t HTTPStreamer::insertInPeriod(int32_t period, int64_t time, ManifestDocument* document) {
    return runTimelineEdit([&](PeriodManager* m) { return m->presentationTime(period, time); }, true, false,
                           [&](PeriodManager* m, bool*, bool*) { return m->insertInPeriod(period, time, document); });
}

int32_t HTTPStreamer::replaceRange(int64_t begin, int64_t end, ManifestDocument* document) {
    return runTimelineEdit([begin](PeriodManager*) { return begin; }, true, true,
                           [&](PeriodManager* m, bool* removed, bool* drop) {
                               return m->replaceRange(begin, end, document, removed, drop);
                           });
}

int32_t HTTPStreamer::replaceRangeInPeriod(int32_t period, int64_t begin, int64_t end, ManifestDocument* document,
                                           int32_t flag) {
    return runTimelineEdit([&](PeriodManager* m) { return m->presentationTime(period, begin); }, flag != 1, true,
                           [&](PeriodManager* m, bool* removed, bool* drop) {
                               return m->replaceRangeInPeriod(period, begin, end, document, removed, drop);
                           });
}

void HTTPStreamer::sendPendingEditGaps() {
    std::vector<PendingEditGap> gaps;
    bool extend = false;
    {
        kernel::MutexLocker lock(&m_stateLock);
        gaps.swap(m_pendingEditGaps);
        extend = m_editExtendsTimeline;
        m_editExtendsTimeline = false;
    }
    for (const PendingEditGap& gap : gaps) sendGapMarker(gap.shift, gap.kind);
    if (!extend) return;
    PeriodManager* manager = currentPeriodManager();
    StreamerSink* sink = currentSink();
    if (manager != nullptr && sink != nullptr)
        sink->extendTimeline(m_timeline.position() + int64_t(manager->targetDurationMs()));
}

}  // namespace mediasdk
