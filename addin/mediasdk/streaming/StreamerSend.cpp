#include <algorithm>
#include <cstdio>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"

namespace mediasdk {

namespace {

constexpr int64_t kGapTolerance = 200'000'000;
constexpr int64_t kJumpLanding = 10'000'000;
constexpr int64_t kJumpAllowanceMs = 500;

bool isFrame(const MediaSample* s) { return s->kind <= kSampleLastOrdinary; }

// Releases and removes list[from, to).
void dropRange(kernel::Array<MediaSample*>& list, uint32_t from, uint32_t to) {
    for (uint32_t i = to; i-- > from;) {
        list[i]->release();
        list.removeAt(i);
    }
}

int64_t latestTime(const kernel::Array<MediaSample*>& list) {
    int64_t latest = 0;
    for (uint32_t i = 0; i < list.count(); ++i) latest = i == 0 ? list[i]->time : std::max(latest, list[i]->time);
    return latest;
}

int64_t firstTime(const SampleBatch& b) {
    int64_t t = kNoTime;
    if (b.audio.count() != 0) t = std::min(t, b.audioFirst);
    if (b.video.count() != 0) t = std::min(t, b.videoFirst);
    return t == kNoTime ? 0 : t;
}

}  // namespace

void HTTPStreamer::deliverMarker(MediaSample* marker) {
    if (StreamerSink* sink = currentSink(); sink != nullptr)
        sink->deliver(marker, 0, kNoTime);
    else
        marker->release();
}

void HTTPStreamer::sendGapMarker(int64_t gap, int32_t kind) {
    auto* marker = new MediaSample(kMediaData, kind, m_timeline.position());
    marker->duration = gap;
    deliverMarker(marker);
    m_timeline.addShift(gap);
}

// The start point after a seek, a load or a resynchronisation: video from the key frame at or
// before the target (with the latest configuration before it), searched back for when allowed,
// or the first key frame after it; frames of the other media before the start are dropped.
void HTTPStreamer::placeStartPoint(SampleBatch* batch, int64_t skip, bool* searchedBack) {
    // A plain resynchronisation starts where both media have begun and fetches nothing.
    const bool searchAllowed = m_timeline.resyncFromSeek() || !m_timeline.resyncPending() || m_seek.applied();
    int64_t target = 0;
    if (searchAllowed)
        target = firstTime(*batch) + skip;
    else if (m_timeline.resyncFromLoad())
        target = firstTime(*batch);
    else
        target = std::max(batch->audio.count() ? batch->audioFirst : 0, batch->video.count() ? batch->videoFirst : 0);
    int64_t start = target;
    bool keyFound = false;
    if (!m_audioOnlyProfile) {
        kernel::Array<MediaSample*>& v = batch->video;
        const auto keyAtOrBefore = [&]() {
            for (uint32_t i = v.count(); i-- > 0;)
                if (v[i]->time <= target && v[i]->kind == kSampleKeyFrame) return i;
            return v.count();
        };
        uint32_t key = keyAtOrBefore();
        if (key == v.count() && searchAllowed && searchBackForKeyFrame(batch, target)) {
            *searchedBack = true;
            key = keyAtOrBefore();
        }
        if (key < v.count()) {
            keyFound = true;
            // Keep the latest configuration before the key frame, drop everything else before it.
            uint32_t config = v.count();
            for (uint32_t i = key; i-- > 0;)
                if (v[i]->kind == kSampleAVCConfig || v[i]->kind == kSampleHEVCConfig) {
                    config = i;
                    break;
                }
            const int64_t keyTime = v[key]->time;
            if (config < v.count()) {
                dropRange(v, config + 1, key);
                dropRange(v, 0, config);
            } else {
                dropRange(v, 0, key);
            }
            if (m_seek.applied()) start = keyTime;
        } else if (!searchAllowed) {
            // No key frame at or before the target: start at the first one after it.
            uint32_t i = 0;
            while (i < v.count() && v[i]->kind != kSampleAVCConfig && v[i]->kind != kSampleHEVCConfig) ++i;
            uint32_t configAt = i;
            dropRange(v, 0, std::min(configAt, v.count()));
            uint32_t j = configAt < v.count() ? 1 : 0;
            uint32_t k = j;
            while (k < v.count() && v[k]->kind != kSampleKeyFrame) ++k;
            dropRange(v, j, k);
            if (j < v.count()) {
                // A load's first batch keeps the sound of pictures that start well after it; a
                // lead-in of less than the gap tolerance is cut at the first picture.
                if (!m_timeline.resyncFromLoad() || v[j]->time - target <= kGapTolerance) target = start = v[j]->time;
                keyFound = true;
            }
        }
    }
    (void)keyFound;
    kernel::Array<MediaSample*>& o = batch->other;
    for (uint32_t i = o.count(); i-- > 0;)
        if (o[i]->time < target && isFrame(o[i])) {
            o[i]->release();
            o.removeAt(i);
        }
    kernel::Array<MediaSample*>& a = batch->audio;
    for (uint32_t i = a.count(); i-- > 0;) {
        if (a[i]->time >= start) continue;
        if (isFrame(a[i])) {
            a[i]->release();
            a.removeAt(i);
        } else if (batch->audioLast >= start) {
            a[i]->time = start;
        }
    }
    if (batch->audio.count() != 0) batch->audioFirst = start;
    if (batch->video.count() != 0) batch->videoFirst = batch->video[0]->time;
}

// Under the state lock: a gap marker where a period's time and the timeline part, the timeline
// anchored again after a seek or a resynchronisation, and a seek completed once the batch reaches
// its target. False when a stop or a flush came meanwhile: nothing is sent.
bool HTTPStreamer::anchorTimeline(SampleBatch* batch, int64_t skip, int64_t timelineStart, int32_t advanceMask,
                                  bool searchedBack, int64_t segmentFirst) {
    kernel::MutexLocker lock(&m_stateLock);
    // Period gap check.
    if (skip == 0 && advanceMask != 0 && !m_timeline.resyncPending() && batch->audio.count() != 0 &&
        m_periodManager != nullptr) {
        const int64_t periodTime = m_periodManager->periodTime(advanceMask);
        if (periodTime != kNoTime) {
            int64_t gap = m_timeline.gapTo(periodTime);
            if (gap > kGapTolerance || gap < -kGapTolerance) {
                // The marker carries the period's time as it stands now: the first answer only
                // told that there is a gap.
                const int64_t again = m_periodManager->periodTime(advanceMask);
                if (again != kNoTime) gap = m_timeline.gapTo(again);
                m_stateLock.unlock();
                sendGapMarker(gap);
                m_stateLock.lock();
            }
        }
    }
    // Re-anchoring.
    if (m_timeline.resyncPending()) {
        const int64_t landing = m_cycle.landing() != kNoTime ? m_cycle.landing() : 0;
        if (m_timeline.resyncFromSeek()) {
            const int64_t gap = m_timeline.gapTo(timelineStart + skip + landing);
            if (gap != 0) {
                m_stateLock.unlock();
                sendGapMarker(gap);
                m_stateLock.lock();
            }
            if (batch->video.count() != 0 && batch->audio.count() != 0 && batch->videoFirst < batch->audioFirst) {
                for (uint32_t i = 0; i < batch->video.count(); ++i)
                    if (batch->video[i]->time < batch->audioFirst) batch->video[i]->time = batch->audioFirst;
                batch->videoFirst = batch->audioFirst;
            }
        } else if (!m_timeline.retrying()) {
            const int64_t gap = m_timeline.gapTo(std::max<int64_t>(timelineStart, 0) + landing);
            if (gap != 0) {
                m_stateLock.unlock();
                sendGapMarker(gap);
                m_stateLock.lock();
            }
        }
        // Samples fetched from earlier sets keep the batch's own anchor.
        m_timeline.reanchor(m_seek.applied() || searchedBack ? segmentFirst : firstTime(*batch));
    }
    // Seek completion.
    if (m_seek.applied()) {
        const int64_t last = std::max(batch->audioLast, batch->videoLast);
        if (last + m_timeline.timeOffset() >= m_seek.target()) {
            // The locker lets go of the state lock on the way out.
            if (m_stopRequested || m_cycle.flushing()) return false;
            m_seek.complete();
        }
    }
    m_cycle.clearLanding();
    return true;
}

// The batch cut to the presentation's limit (limit 0: none): the limit as a presentation time,
// or kNoTime.
int64_t HTTPStreamer::trimToLimit(SampleBatch* batch, int64_t limit) {
    int64_t limitTime = kNoTime;
    if (limit != 0 && m_periodManager != nullptr) {
        limitTime = m_periodManager->presentationTime(m_periodManager->currentPeriodIndex(), limit);
        for (kernel::Array<MediaSample*>* list : {&batch->audio, &batch->video, &batch->other})
            for (uint32_t i = list->count(); i-- > 0;)
                if (m_timeline.presentationTime((*list)[i]->time) > limitTime) {
                    (*list)[i]->release();
                    list->removeAt(i);
                }
        // The latest times kept: with B-frames the last picture decoded is not the last shown.
        batch->audioLast = latestTime(batch->audio);
        batch->videoLast = latestTime(batch->video);
    }
    return limitTime;
}

// The batch's samples to the sink in merged time order, each moved by its medium's offset, with
// jumps beyond the target duration corrected when allowed; frames past the end time are dropped.
void HTTPStreamer::deliverInTimeOrder(SampleBatch* batch, StreamerSink* sink, int64_t endTime, bool endTrim,
                                      bool limited, bool allDone, bool jumpCorrection) {
    const int32_t targetMs = m_periodManager != nullptr ? m_periodManager->targetDurationMs() : 0;
    // Segments shorter than the allowance would make every sample a jump: their limit is half
    // their length.
    const int64_t jumpLimit = std::max<int64_t>(int64_t(targetMs) - kJumpAllowanceMs, targetMs / 2) * 1'000'000;
    const bool correctVideo = m_timeline.takeVideoCorrection(m_audioOnlyProfile != 0);
    int64_t audioOffset = m_timeline.timeOffset();
    int64_t videoOffset = m_timeline.timeOffset();
    bool corrected = false;
    uint32_t ai = 0, vi = 0, oi = 0;
    for (;;) {
        MediaSample* a = ai < batch->audio.count() ? batch->audio[ai] : nullptr;
        MediaSample* v = vi < batch->video.count() ? batch->video[vi] : nullptr;
        MediaSample* o = oi < batch->other.count() ? batch->other[oi] : nullptr;
        MediaSample* s = nullptr;
        if (o != nullptr && (v == nullptr || o->time <= v->time) && (a == nullptr || o->time <= a->time)) {
            s = o;
            ++oi;
        } else if (v != nullptr && (a == nullptr || v->time <= a->time)) {
            s = v;
            ++vi;
        } else if (a != nullptr) {
            s = a;
            ++ai;
        } else {
            break;
        }
        const bool audio = s == a;
        const bool video = s == v;
        if (video && !m_timeline.admitPicture(s->kind == kSampleKeyFrame, isFrame(s))) {
            s->release();
            continue;
        }
        // The end trim leaves the pictures alone: every one of them is part of the presentation,
        // and one after the sound's end may be the reference of the frames shown before it.
        if (isFrame(s) && s->time > endTime && ((endTrim && !video) || (limited && allDone))) {
            s->release();
            continue;
        }
        // A cue is shown against the picture: it moves with the video's offset (the audio's when
        // the batch has no video), so a jump corrected in the media moves the cues with it.
        const bool caption = !audio && !video && s->kind == kSampleCaption;
        const bool hasVideo = batch->video.count() != 0;
        const int64_t offset = audio     ? audioOffset
                               : video   ? videoOffset
                               : caption ? (hasVideo ? videoOffset : audioOffset)
                                         : m_timeline.timeOffset();
        s->duration = offset;
        s->time += offset;
        // The presenter's marker queries tell the samples of one send epoch by it.
        s->markerId = m_timeline.epoch();
        const int64_t reference = m_timeline.reference(audio, video, s->time);
        if (jumpCorrection && (audio || (video && correctVideo)) && reference != kNoTime && targetMs > 0) {
            const int64_t jump = s->time - reference;
            // A gap in one medium while the other plays on (a DASH timeline gap in the pictures):
            // the sample comes where the other medium is, and keeps its time. Corrected, it would
            // move the shared offset under the other medium, which then jumps in the next batch,
            // and so on by turns.
            const int64_t beside = m_timeline.otherPosition(audio);
            const bool withOther = beside != kNoTime && s->time - beside <= jumpLimit && beside - s->time <= jumpLimit;
            if ((jump > jumpLimit || jump < -jumpLimit) && !withOther) {
                // One frame after the last sample of the medium, so the first one after the
                // jump keeps a time of its own.
                const int64_t step = m_timeline.step(audio, video);
                const int64_t landing = step > 0 && step < jumpLimit ? step : kJumpLanding;
                const int64_t delta = reference + landing - s->time;
                {
                    kernel::MutexLocker lock(&m_stateLock);
                    s->time += delta;
                    s->duration += delta;
                    m_timeline.correctOffset(delta);
                }
                (audio ? audioOffset : videoOffset) += delta;
                if (!corrected) {
                    corrected = true;
                    m_relay.onStatus(kUnreportedTimeDiscontinuityFound, nullptr, 0);
                }
            }
        }
        m_timeline.advance(s->time, audio, video);
        sink->deliver(s, 1, kNoTime);
    }
}

void HTTPStreamer::send(SampleBatch* batch, int64_t skip, int64_t limit, int64_t timelineStart,
                        uint8_t endOfPresentation, int32_t advanceMask) {
    const int64_t aFirst = batch->audio.count() != 0 ? batch->audioFirst : 0;
    const int64_t vFirst = batch->video.count() != 0 ? batch->videoFirst : 0;
    const int64_t shift = m_timeline.offsetFor(firstTime(*batch));
    char detail[256];
    std::snprintf(detail, sizeof detail, "Audio[%f..%f]->[%f..%f]=%f, Video[%f..%f]->[%f..%f]=%f", aFirst / 1e9,
                  batch->audioLast / 1e9, (aFirst + shift) / 1e9, (batch->audioLast + shift) / 1e9,
                  (batch->audioLast - aFirst) / 1e9, vFirst / 1e9, batch->videoLast / 1e9, (vFirst + shift) / 1e9,
                  (batch->videoLast + shift) / 1e9, (batch->videoLast - vFirst) / 1e9);
    StepSpan span(m_tracer, "streamer.send", detail);
    if (m_cycle.landing() != kNoTime) m_timeline.moveBy(m_cycle.landing());
    StreamerSink* sink = currentSink();
    if (sink == nullptr || m_stopRequested) return;

    m_spliceCut.clear();
    if (m_switchPending) {
        m_switchPending = 0;
        spliceChangedTrackSet(batch);
    }

    // After a seek the send position is where the period manager placed the download: the
    // start of the segment, which its first sample marks. Anchoring on the sample the start
    // point keeps instead would move everything after it back by the media skipped.
    const int64_t segmentFirst = firstTime(*batch);
    bool searchedBack = false;
    bool jumpCorrection = true;
    if (skip != 0 || m_timeline.resyncPending()) {
        jumpCorrection = false;
        placeStartPoint(batch, skip, &searchedBack);
    }
    if (m_timeline.retrying() && m_periodManager != nullptr && m_periodManager->hasSeparateRenditions())
        jumpCorrection = false;
    if (!anchorTimeline(batch, skip, timelineStart, advanceMask, searchedBack, segmentFirst)) return;
    const int64_t limitTime = trimToLimit(batch, limit);
    const bool allDone =
        m_tracks.trackDemuxers.count() == 0 ||
        (m_tracks.trackDemuxers.count() < 32 && m_tracks.segmentDoneMask == (1u << m_tracks.trackDemuxers.count()) - 1);
    const bool endTrim = endOfPresentation && allDone;
    int64_t endTime = kNoTime;
    if (limit == 0 || endTrim) {
        // The presentation lasts as long as its longest medium: sound that goes on after the
        // last picture is played, as are pictures after the sound's end.
        const bool audio = batch->audio.count() != 0;
        const bool video = batch->video.count() != 0;
        if (audio || video)
            endTime = audio && video ? std::max(batch->audioLast, batch->videoLast)
                                     : (audio ? batch->audioLast : batch->videoLast);
    } else {
        endTime = m_timeline.mediaTime(limitTime);
    }

    deliverInTimeOrder(batch, sink, endTime, endTrim, limit != 0, allDone, jumpCorrection);
    batch->audio.clear();
    batch->video.clear();
    batch->other.clear();
    batch->audioFirst = batch->videoFirst = kNoTime;
    batch->audioLast = batch->videoLast = 0;
    batch->audioCursor = batch->videoCursor = batch->otherCursor = 0;
    sink->deliver(nullptr, 0, kNoTime);
}

}  // namespace mediasdk
