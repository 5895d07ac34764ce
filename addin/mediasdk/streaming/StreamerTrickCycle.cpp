// Trick play's cycle: I-frame segments fetched one set at a time in the direction of the speed,
// each set's key frames sent to the sink as one burst at the presenter's normal clock speed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mediasdk/engine/bitrate/StreamProfile.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"
#include "mediasdk/streaming/TrickBurst.h"

namespace mediasdk {

namespace {

constexpr int64_t kTrickNetworkDownWaitMs = 1000;
constexpr int32_t kMaxTrickRedownloads = 5;
// A set may lie this far from where the previous one led, per unit of speed, before it is
// fetched again.
constexpr double kDriftPerSpeedNs = 2e9;
// The seek type the sink hears when trick play sets its time base.
constexpr int32_t kSeekTrickBase = 4;

// Moves the batch's samples (with their references) into out in time order: the list whose head
// comes first; on equal times other before video before audio.
void takeInTimeOrder(SampleBatch* batch, std::vector<MediaSample*>* out) {
    kernel::Array<MediaSample*>* lists[] = {&batch->other, &batch->video, &batch->audio};
    uint32_t at[3] = {};
    for (;;) {
        int best = -1;
        for (int i = 0; i < 3; ++i) {
            if (at[i] >= lists[i]->count()) continue;
            if (best < 0 || (*lists[i])[at[i]]->time < (*lists[best])[at[best]]->time) best = i;
        }
        if (best < 0) break;
        out->push_back((*lists[best])[at[best]++]);
    }
    for (kernel::Array<MediaSample*>* list : lists) list->clear();
    batch->clear();
}

bool startsDecoding(const MediaSample* sample) {
    return sample->kind == kSampleKeyFrame || sample->kind == kSampleAVCConfig || sample->kind == kSampleHEVCConfig;
}

// A rewind shows a set's key frames latest first, so that they keep the rewind's decreasing
// time: the samples from `from` on become the set's video key frames in decreasing time, each
// after the configuration it decodes with unless that one was just sent. Key frames after
// latestTime (beyond the rewind's origin) are left out, except the set's first, which anchors it.
// The rest, which a rewind never shows, is released.
void orderForRewind(std::vector<MediaSample*>* samples, size_t from, int64_t latestTime) {
    std::vector<MediaSample*> configs;
    std::vector<std::pair<MediaSample*, MediaSample*>> keys;  // (its configuration or null, key frame)
    for (size_t i = from; i < samples->size(); ++i) {
        MediaSample* s = (*samples)[i];
        const bool video = s->mediaType == kMediaVideo;
        if (video && (s->kind == kSampleAVCConfig || s->kind == kSampleHEVCConfig))
            configs.push_back(s);
        else if (video && s->kind == kSampleKeyFrame && (keys.empty() || s->time <= latestTime))
            keys.emplace_back(configs.empty() ? nullptr : configs.back(), s);
        else
            s->release();
    }
    samples->resize(from);
    const MediaSample* sentConfig = nullptr;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        if (it->first != nullptr && it->first != sentConfig) {
            it->first->addRef();
            samples->push_back(it->first);
            sentConfig = it->first;
        }
        samples->push_back(it->second);
    }
    for (MediaSample* config : configs) config->release();
}

}  // namespace

void HTTPStreamer::haltTrickPlay(int32_t code) {
    kernel::MutexLocker lock(&m_stateLock);
    // An end or a new start asked for meanwhile keeps the state it set.
    if (m_state != kStreamerTrickPlay) return;
    // The Halted turn of the worker loop sends the end marker and endOfOutput(code), once.
    m_state = kStreamerHalted;
    m_cycle.setError(code);
}

int32_t HTTPStreamer::initializeTrickPlay(PeriodManager* manager) {
    const float speed = m_trick.speed();
    char detail[96];
    std::snprintf(detail, sizeof detail, "speed: %3.0fx, origin: %f", double(speed), double(m_trick.position()) / 1e9);
    {
        StepSpan span(m_tracer, "streamer.initializeTrickplay", detail);
        kernel::MutexLocker lock(&m_stateLock);
        m_trick.takeUp();
        if (m_trick.endRequested()) return kOperationAborted;
        m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
        m_streamFormatPending = 1;
        m_trick.startTimeline();
        m_cycle.clearFlush();
        m_abr->clearSelection();
    }
    // The normal play's demuxers and loaders go: the I-frame profile brings its own.
    resetTracks(true);
    dropPassTracks();
    const int32_t switched = switchProfile();
    if (switched == kOperationAborted || m_trick.endRequested()) return kOperationAborted;
    if (switched != kSuccess) return switched;
    int64_t origin = m_trick.position();
    if (speed > 0.0f) origin += manager->trickStartOffset();
    origin = std::clamp(origin, manager->start(), std::max(manager->start(), manager->end()));
    char location[64];
    std::snprintf(location, sizeof location, "location: %f", double(origin) / 1e9);
    StepSpan span(m_tracer, "streamer.trickplaySeek", location);
    int64_t found = origin;
    const int32_t placed = manager->placeAtTime(origin, &found);
    if (placed != kSuccess) return placed;
    kernel::MutexLocker lock(&m_stateLock);
    m_trick.setPosition(origin);
    m_timeline.place(found);
    return kSuccess;
}

void HTTPStreamer::sendTrickBatch(PeriodManager* manager, SegmentSet* set, SampleBatch* batch) {
    const bool media = batch->audio.count() != 0 || batch->video.count() != 0;
    const int64_t videoFirst = batch->video.count() != 0 ? batch->videoFirst : 0;
    std::vector<MediaSample*> ordered;
    takeInTimeOrder(batch, &ordered);
    size_t next = 0;
    // Nothing before the first key frame or configuration can be decoded.
    while (next < ordered.size() && !startsDecoding(ordered[next])) ordered[next++]->release();
    StreamerSink* sink = currentSink();
    const float speed = m_trick.speed();
    if (next < ordered.size() && sink != nullptr) {
        m_timeline.setTimeOffset(set->start() - ordered[next]->time);
        if (m_trick.anchorPending()) {
            {
                kernel::MutexLocker lock(&m_stateLock);
                m_trick.setPosition(set->start());
            }
            const int64_t base = manager->setTrickBase(m_trick.position(), m_timeline.timeOffset());
            m_timeline.clearShift();
            sink->setTimeBase(m_trick.position());
            sink->seekStarted(0, kSeekTrickBase);
            {
                kernel::MutexLocker lock(&m_stateLock);
                m_timeline.setPositions(0, 0);
            }
            m_trick.burst()->restart(m_trick.position(), speed);
            const int64_t gap = base - m_trick.position() - m_timeline.shift();
            auto* marker = new MediaSample(kMediaData, kMarkerGap, 0);
            marker->duration = gap;
            deliverMarker(marker);
            m_timeline.addShift(gap);
            m_trick.setAnchorPending(false);
        }
    }
    if (StreamProfile* profile = currentProfile(); profile != nullptr && profile->bandwidth != m_lastNotifiedBitrate) {
        sendProfileMarker(0, kMediaData, m_cycle.takeSwitchReason(),
                          profile->bandwidth >= m_lastNotifiedBitrate ? 1 : 0);
        m_lastNotifiedBitrate = profile->bandwidth;
    }
    if (media) {
        const int64_t presentation = videoFirst + m_timeline.timeOffset();
        char detail[128];
        std::snprintf(detail, sizeof detail, "%3.0fx skip: %d Video[%f]->[%f]", double(speed), m_abr->trickStep(),
                      double(presentation) / 1e9, double(m_trick.burst()->rescaled(presentation)) / 1e9);
        StepSpan span(m_tracer, "streamer.sendIFrame", detail);
    }
    const bool anchored = next < ordered.size() && sink != nullptr;
    // The set's first frame in time, where the next set of the trick timeline is expected to lead.
    const int64_t firstPresentation = anchored ? ordered[next]->time + m_timeline.timeOffset() : 0;
    if (anchored && speed < 0.0f) orderForRewind(&ordered, next, m_trick.burst()->origin() - m_timeline.timeOffset());
    m_trick.burst()->beginBurst();
    const int32_t audioCodec = m_streamFormat.audioCodec;
    for (; next < ordered.size(); ++next) {
        if (sink == nullptr)
            ordered[next]->release();
        else
            m_trick.burst()->send(ordered[next], m_timeline.timeOffset(), audioCodec, speed > 0.0f);
    }
    {
        kernel::MutexLocker lock(&m_stateLock);
        if (anchored) m_timeline.setVideoPosition(speed < 0.0f ? firstPresentation : m_trick.burst()->videoPosition);
        m_timeline.setPositions(m_trick.burst()->position, m_trick.burst()->audioPosition);
    }
    m_trick.setLastBatchTime(set->start());
    if (sink != nullptr) sink->deliver(nullptr, 0, kNoTime);
}

void HTTPStreamer::runTrickCycle() {
    PeriodManager* manager = m_periodManager;
    if (manager == nullptr || currentSink() == nullptr || m_trick.burst() == nullptr) {
        // Nothing to play into: wait for a change instead of turning round at once.
        (void)waitMs(m_liveWaitMs);
        return;
    }
    if (m_networkDown) {
        (void)waitMs(kTrickNetworkDownWaitMs);
        return;
    }
    if (!updateLiveManifest()) return;
    checkMainManifestRefresh();
    int32_t code = kSuccess;
    if (!m_trick.takenUp()) {
        code = initializeTrickPlay(manager);
    } else {
        code = switchProfile();
        if (m_trick.endRequested()) code = kOperationAborted;
    }
    if (code == kOperationAborted) return;
    if (code != kSuccess) return haltTrickPlay(code);

    SegmentBatch planned;
    code = manager->nextSegmentBatch(&planned, 0);
    if (code == kOperationAborted) return;
    if (code != kSuccess || planned.set == nullptr) return haltTrickPlay(code != kSuccess ? code : kGenericError);
    SegmentSet* set = planned.set;
    const int32_t direction = m_abr->trickStep();
    StreamerSink* sink = currentSink();
    if (sink == nullptr) return;
    // Forward into a live window: trick play cannot run ahead of what the window offers.
    if (direction > 0 && manager->isLive() && set->start() > manager->liveStartPosition(sink->bufferTimeMs()))
        return haltTrickPlay(kEndOfPeriod);

    m_cycle.setError(0);
    m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
    SampleBatch batch;
    code = downloadBatch(&planned, &batch);
    if (code == kOperationAborted) return;
    const bool parseError = code == kParseError;
    if (m_trick.forgiveParseError(parseError)) code = kSuccess;
    if (code != kSuccess) return haltTrickPlay(code);

    if (!m_trick.anchorPending()) m_timeline.moveVideo(set->start() - m_trick.lastBatchTime());
    if (batch.video.count() != 0) {
        const uint8_t failover = m_failoverDone;
        m_failoverDone = 0;
        const int64_t audioFirst = batch.audio.count() != 0 ? batch.audioFirst : batch.videoFirst;
        (void)manager->alignTo(audioFirst, batch.videoFirst);
        const double drift = std::fabs(double(set->start() - m_timeline.videoPosition()));
        if (drift > std::fabs(double(m_trick.speed()) * kDriftPerSpeedNs) && !failover) {
            { StepSpan span(m_tracer, "streamer.redownload", "trickplay"); }
            const int64_t offset = m_timeline.videoPosition() - set->start();
            (void)manager->realign(offset, offset);
            if (manager->isLive()) (void)manager->restartLive(set->start() + set->duration());
            m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
            m_cycle.setBitrateCheck(false);
            batch.clear();
            resetTracks(true);
            if (m_trick.redownloadOverLimit(kMaxTrickRedownloads)) haltTrickPlay(kParseError);
            return;
        }
        m_trick.clearRedownloads();
    }

    uint32_t changed = 0;
    uint8_t switchPending = 0;
    const int32_t advanced = manager->advance(-1, direction, &changed, &switchPending);
    if (advanced == kOperationAborted) return;
    // The set in hand is sent even when it was the last one: the frame at the start (rewind) or
    // the end (forward) of the presentation is part of the trick play.
    sendTrickBatch(manager, set, &batch);
    if (advanced != kSuccess) haltTrickPlay(advanced);
}

}  // namespace mediasdk
