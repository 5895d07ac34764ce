#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/bitrate/StreamProfile.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/BatchAlignment.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/ProfileMarker.h"
#include "mediasdk/streaming/StepSpan.h"

namespace mediasdk {

namespace {

constexpr int32_t kMaxEmptyCycles = 5;
constexpr int64_t kPeriodEndGuardMs = 15001;
constexpr int64_t kNetworkDownWaitMs = 1000;
constexpr int32_t kOutOfLiveWindow = 95;

}  // namespace

void HTTPStreamer::applyPendingSeek() {
    if (m_cycle.bitrateCheckDue()) {
        (void)switchProfile();
        m_cycle.setBitrateCheck(false);
    }
    StreamerSink* sink = nullptr;
    int64_t target = kNoTime;
    int32_t mode = 0;
    {
        kernel::MutexLocker lock(&m_stateLock);
        sink = m_sink;
        if (sink == nullptr || m_periodManager == nullptr) {
            m_seek.cancel();
            return;
        }
        PeriodManager* manager = m_periodManager;
        if (m_seek.period() == -1) {
            if (manager->isLive() && m_seek.target() < manager->start()) m_seek.setTarget(manager->start());
            if (m_seek.target() < manager->start() || m_seek.target() > manager->end()) {
                m_seek.cancel();
                m_stateLock.unlock();
                sink->reportError(kInvalidSeekTime);
                m_stateLock.lock();
                return;
            }
        }
        const int32_t periodBefore = manager->currentPeriodId();
        int64_t found = 0;
        const int32_t placed = m_seek.period() == -1 ? manager->placeAtTime(m_seek.target(), &found)
                                                     : manager->placeInPeriod(m_seek.period(), m_seek.target(), &found);
        if (placed != kSuccess) {
            m_seek.cancel();
            m_stateLock.unlock();
            sink->reportError(kInvalidSeekTime);
            m_stateLock.lock();
            return;
        }
        for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
            if (m_tracks.trackDemuxers[i] != nullptr) {
                if (m_seek.mode() == kSeekForSelection)
                    m_tracks.trackDemuxers[i]->reset();
                else
                    m_tracks.trackDemuxers[i]->flush(true);
            }
        // The request stopped the tracks' transfers: every track opens its file afresh.
        m_tracks.forgetOpened();
        m_timeline.placeForSeek(found);
        m_state = kStreamerStreaming;
        m_playMode = kPlayModePlaying;
        m_cycle.clearSteps();
        m_seek.setApplied(true);
        m_cycle.clearFlush();
        target = m_seek.target();
        mode = m_seek.mode();
        m_cycle.setBitrateCheck(manager->currentPeriodId() == periodBefore);
    }
    sink->seekStarted(target, mode);
}

int32_t HTTPStreamer::landingKeyFrame(const kernel::Array<MediaSample*>& video, int64_t target) {
    int32_t before = -1;
    int32_t after = -1;
    for (uint32_t i = 0; i < video.count(); ++i) {
        if (video[i]->kind != kSampleKeyFrame) continue;
        if (video[i]->time <= target) {
            before = int32_t(i);
        } else {
            after = int32_t(i);
            break;
        }
    }
    if (before < 0 || after < 0) return before < 0 ? after : before;
    // Differences of times inside one batch: no overflow.
    return video[uint32_t(after)]->time - target < target - video[uint32_t(before)]->time ? after : before;
}

void HTTPStreamer::landSeekOnKeyFrame(SegmentSet* set, SampleBatch* batch) {
    StreamProfile* profile = currentProfile();
    if (!m_seek.toKey() || set == nullptr || batch->video.count() == 0 || (profile != nullptr && profile->audioOnly))
        return;
    int64_t first = kNoTime;
    if (batch->audio.count() != 0) first = std::min(first, batch->audioFirst);
    first = std::min(first, batch->videoFirst);
    // The batch's samples run on their own times; the set's start is where its first one belongs.
    const int64_t base = m_cycle.batchStart(set->start()) - first;
    const int32_t key = landingKeyFrame(batch->video, seekTargetInSet(set) - base);
    if (key < 0) return;
    kernel::MutexLocker lock(&m_stateLock);
    if (m_stopRequested || m_cycle.flushing() || !m_seek.pending()) return;
    // Back on the timeline: the positions stand at the set's start.
    m_seek.setTarget(m_timeline.position() + (base + batch->video[uint32_t(key)]->time - set->start()));
}

void HTTPStreamer::dropBatchForRedownload(SampleBatch* batch, bool synchronised) {
    m_cycle.clearSteps();
    m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
    m_cycle.setBitrateCheck(false);
    setState(kStreamerStreaming);
    batch->clear();
    resetTracks(true);
    if (synchronised) m_relay.onStatus(kUnreportedTimeDiscontinuityFound, nullptr, 0);
}

bool HTTPStreamer::alignBatch(SegmentSet* set, SampleBatch* batch, bool allWhole, bool periodChanged) {
    PeriodManager* manager = m_periodManager;
    const bool synchronised = manager->areRenditionsSynchronised();
    const uint8_t failover = m_failoverDone;
    m_failoverDone = 0;
    StreamProfile* alternate = alternateAudioProfile();
    const bool alternateAudioOnly = alternate != nullptr && alternate->audioOnly;
    // Sound alone from the alternate list: there is no picture whose position could differ.
    if (alternateAudioOnly) m_timeline.followAudio();
    BatchAlignment alignment(*batch, m_timeline.audioPosition(), m_timeline.videoPosition(),
                             manager->targetDurationMs());
    StreamProfile* profile = currentProfile();
    const bool audioOnly = profile != nullptr && profile->audioOnly;
    const bool live = manager->isLive();
    const auto redownload = [&](const std::string& detail) {
        StepSpan span(m_tracer, "streamer.redownload", detail);
        return true;
    };
    const auto offsetsText = [&](const char* kind) {
        char text[96];
        std::snprintf(text, sizeof text, "%s ao: %f, vo: %f, dump: ", kind,
                      alignment.audioOffset(m_timeline.timeOffset()) / 1e9,
                      alignment.videoOffset(m_timeline.timeOffset()) / 1e9);
        return std::string(text) + alignment.dump();
    };
    bool drop = false;
    if (alignment.exceeds(m_timeline.timeOffset()) && !allWhole && failover) {
        (void)manager->alignTo(alignment.audioFirst(), alignment.videoFirst());
        double programNow = 0.0;
        if (set->programTime(&programNow) && m_timeline.programTimeKnown()) {
            const bool separate =
                manager->hasSeparateRenditions() && set->numberOfTracks() > 1 && !audioOnly && !alternateAudioOnly;
            const int64_t first = separate ? alignment.videoFirst() : alignment.audioFirst();
            m_timeline.setTimeOffset(
                BatchAlignment::programTimeOffset(separate ? m_timeline.videoPosition() : m_timeline.audioPosition(),
                                                  m_timeline.programTime(), programNow, first));
        }
        if (alignment.exceeds(m_timeline.timeOffset())) {
            drop = redownload(offsetsText("Failover"));
            (void)manager->realign(alignment.audioOffset(m_timeline.timeOffset()),
                                   alignment.videoOffset(m_timeline.timeOffset()));
            if (live) (void)manager->restartLive(alignment.end());
        }
    } else if (alignment.exceeds(m_timeline.timeOffset()) && !allWhole && periodChanged && alternate != nullptr) {
        // The new period's renditions do not continue where the last ones stopped: line them up
        // and fetch the batch again.
        (void)manager->alignTo(alignment.audioFirst(), alignment.videoFirst());
        drop = redownload(offsetsText("Normal"));
        (void)manager->realign(alignment.audioOffset(m_timeline.timeOffset()),
                               alignment.videoOffset(m_timeline.timeOffset()));
        if (live) (void)manager->restartLive(kNoTime);
    }
    if (!drop) {
        // Within the threshold, or treated so.
        if (!m_syncTested && set->numberOfTracks() >= 2 && !audioOnly && !alignment.spansOverlap()) {
            drop = redownload("SyncTest dump: " + alignment.dump());
            (void)manager->syncTest(alignment.audioFirst(), alignment.videoFirst());
            m_syncTested = 1;
        } else {
            drop = !manager->alignTo(alignment.audioFirst(), alignment.videoFirst());
            m_syncTested = 0;
        }
    }
    if (drop) dropBatchForRedownload(batch, synchronised);
    return drop;
}

void HTTPStreamer::sendProfileMarker(int32_t reset, int32_t mediaType, int32_t reason, uint8_t upSwitch) {
    namespace at = ProfileMarker;
    if (currentSink() == nullptr) return;
    MediaBuffer* buffer = MediaBuffer::create(ProfileMarker::kBytes);
    if (buffer == nullptr) return;
    buffer->setLength(ProfileMarker::kBytes);
    uint8_t* p = buffer->data();
    std::memset(p, 0, ProfileMarker::kBytes);
    const int32_t bitrate = currentProfile() != nullptr ? currentProfile()->bandwidth : 0;
    std::memcpy(p + at::reset, &reset, 4);
    std::memcpy(p + at::bitrate, &bitrate, 4);
    if (StreamProfile* profile = currentProfile(); profile != nullptr) {
        std::memcpy(p + at::width, &profile->width, 4);
        std::memcpy(p + at::height, &profile->height, 4);
        if (const char* description = profile->description())
            std::memcpy(p + at::description, description, StreamProfile::kDescriptionBytes);
        p[at::audioOnly] = profile->audioOnly;
        p[at::iFrameOnly] = profile->iframe;
        // The failure marks between these two stay zero: they are this side's own bookkeeping.
        std::memcpy(p + at::scale, &profile->scale, 4);
        std::memcpy(p + at::generation, &profile->generation, 4);
    }
    const int32_t direction = m_abr->direction();
    std::memcpy(p + at::direction, &direction, 4);
    const int64_t periodKey = m_currentPeriodId;
    std::memcpy(p + at::periodKey, &periodKey, 8);
    std::memcpy(p + at::reason, &reason, 4);
    p[at::upSwitch] = upSwitch;
    if (reset != 0 && !m_seek.applied() && m_periodManager != nullptr && m_periodManager->currentPeriodIndex() > 0) {
        int64_t value = 0;
        const uint8_t known = m_periodManager->previousPeriodPause(&value);
        p[at::previousPeriodKnown] = known;
        if (known != 0) std::memcpy(p + at::previousPeriodValue, &value, 8);
    }
    auto* marker = MediaSample::create(mediaType, kMarkerProfile,
                                       m_seek.pending() ? m_seek.target() : m_timeline.position(), buffer);
    if (marker == nullptr) return;
    marker->videoCodec = currentProfile() != nullptr && currentProfile()->audioOnly ? 1 : 0;
    deliverMarker(marker);
}

void HTTPStreamer::sendProfileRecordMarker() {
    constexpr int32_t kRecordBytes = 16;
    constexpr int32_t kIndexAt = 8;
    if (currentSink() == nullptr || m_periodManager == nullptr) return;
    MediaBuffer* buffer = MediaBuffer::create(kRecordBytes);
    if (buffer == nullptr) return;
    buffer->setLength(kRecordBytes);
    const int32_t count = m_periodManager->profileRecord(-1, buffer->data());
    const int32_t index = std::max(0, std::min(m_abr->currentIndex(), count - 1));
    std::memcpy(buffer->data() + kIndexAt, &index, sizeof index);
    auto* marker = MediaSample::create(kMediaData, kMarkerProfileRecord,
                                       m_seek.pending() ? m_seek.target() : m_timeline.position(), buffer);
    if (marker != nullptr) deliverMarker(marker);
}

// A switch this close to the end of a recorded period would cost a new init segment and a
// restart of the decoders for too little media to pay off.
bool HTTPStreamer::nearPeriodEnd(PeriodManager* manager) {
    // The switcher's main list is loaded by its first decision, which is always taken: it
    // chooses the profiles and loads the renditions. (The switcher keeps no alternate-audio list
    // of its own, so its main list alone says whether it has a selection.)
    if (manager->isLive() || m_abr == nullptr || m_abr->profileCount() <= 0) return false;
    const int64_t end = manager->currentPeriodEnd();
    const int64_t at = manager->downloadPosition(false);
    if (end == kNoTime || at == kNoTime) return false;
    const int64_t leftMs = end / 1000000 - at / 1000000;
    return leftMs < kPeriodEndGuardMs;
}

bool HTTPStreamer::downloadsSlowerThanItPlays(const StreamProfile* profile) {
    if (profile == nullptr || profile->bandwidth <= 0 || m_abr == nullptr) return false;
    // The latest measurement: the meter's average still holds the fast downloads from before the
    // link slowed for as long as its ring of samples, most of a short period's end.
    const int32_t measured = m_abr->currentBandwidth();
    return measured > 0 && measured < profile->bandwidth;
}

int32_t HTTPStreamer::switchProfile() {
    PeriodManager* manager = m_periodManager;
    StreamSet* streams = manager != nullptr ? manager->streamSet() : nullptr;
    if (streams == nullptr) return kSuccess;
    StreamProfile* before = currentProfile();
    // Near a period's end no profile is chosen afresh, unless the current one downloads slower
    // than it plays: the buffer would run dry before the end.
    if (nearPeriodEnd(manager) && !downloadsSlowerThanItPlays(before)) return kSuccess;
    const uint8_t audioOnlyBefore = before != nullptr ? before->audioOnly : 0;
    const int64_t downloadAt = manager->downloadPosition(false);
    applyPendingAbrParameters();
    m_abr->setRate(m_trick.running() ? m_trick.speed() : m_speedFactor.load());
    StreamerSink* sink = currentSink();
    bool switched = false;
    bool forced = false;
    const int32_t decided = m_abr->decide(streams, sink != nullptr ? sink->bufferedMs() : 2000, &switched, &forced);
    if (decided != kSuccess) return decided;
    if (!switched) return kSuccess;
    m_liveWaitMs = m_liveRefreshMs.load();
    StreamProfile* profile = currentProfile();
    if (profile != nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "%sProfile: %d bps %s", profile->iframe ? "I" : "", profile->bandwidth,
                      profile->audioOnly ? "Audio ONLY" : "");
        StepSpan span(m_tracer, "streamer.abrSwitchedTo", text);
    }
    m_emptyCycles = 0;
    m_retryCount = 0;
    m_cycle.noteDecision(forced ? kSwitchForced : kSwitchDecision);
    if (sink != nullptr) sink->extendTimeline(m_timeline.position());
    if (profile != nullptr && profile->audioOnly != audioOnlyBefore) manager->audioOnlyChanged(downloadAt);
    m_relay.onProfileChanged(profile);
    return kSuccess;
}

void HTTPStreamer::resetCycleState() {
    m_cycle.reset();
    m_tsTimes.reset();
    m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
    m_seek.cancel();
    m_seek.setApplied(false);
    m_currentPeriodId = 0;
    m_timeline.resetForLoad();
    m_retryCount = 0;
    m_emptyCycles = 0;
    m_switchPending = 0;
    m_failoverDone = 0;
    m_syncTested = 0;
    m_lastNotifiedBitrate = -1;
}

int32_t HTTPStreamer::downloadBatch(SegmentBatch* planned, SampleBatch* batch) {
    SegmentSet* set = planned->set;
    // Lead track: the one that downloaded least, of those with a segment left (a stream that
    // ended before the others leads nothing).
    m_tracks.lead = 0;
    m_tracks.skip = 0;
    if (set != nullptr) {
        const uint32_t tracks =
            std::min(uint32_t(std::max(set->numberOfTracks(), 0)), m_tracks.downloadedUntil.count());
        const auto left = [&](uint32_t t) { return !set->hasNoSegment(int32_t(t)); };
        for (uint32_t t = 1; t < tracks; ++t)
            if (left(t) &&
                (!left(m_tracks.lead) || m_tracks.downloadedUntil[t] < m_tracks.downloadedUntil[m_tracks.lead]))
                m_tracks.lead = t;
    }
    cacheCaptionFiles(*planned);
    int32_t result = downloadSegments(set, 0, batch, nullptr, 1);
    result = m_cycle.settleFlush(result);
    const bool samples = batch->audio.count() != 0 || batch->video.count() != 0;
    if (state() == kStreamerTrickPlay || samples || result != kSuccess) {
        m_emptyCycles = 0;
        if (result != kSuccess) {
            clearCaptionCache();
            return result;
        }
    } else if (m_audioOnlyProfile && m_tracks.trackContent == kContentNoAudio) {
        m_emptyCycles = 0;
    } else if (++m_emptyCycles >= kMaxEmptyCycles) {
        m_emptyCycles = 0;
        clearCaptionCache();
        return kParseError;
    }
    result = downloadCaptions(*planned, batch, result);
    result = m_cycle.settleFlush(result);
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_captionCache.clear();
        // Tracks past this cycle's sets go.
        while (m_tracks.trackDemuxers.count() > m_tracks.currentTrack) {
            const uint32_t last = m_tracks.trackDemuxers.count() - 1;
            if (m_tracks.trackDemuxers[last] != nullptr) m_engineRef->destroyComponent(m_tracks.trackDemuxers[last]);
            m_tracks.trackDemuxers.removeAt(last);
        }
        if (m_tracks.currentTrack < 32) m_tracks.segmentDoneMask &= (1u << m_tracks.currentTrack) - 1;
    }
    // A period whose tracks the player has not heard of yet: it lists them again.
    if (result == kSuccess && m_periodManager != nullptr && m_periodManager->takePeriodAnnouncement())
        m_relay.onSignal(kSignalTracksChanged);
    if (result == kSuccess && !set->continuesSegments() && m_tracks.trackDemuxers.count() != 0 && samples &&
        state() != kStreamerHalted) {
        const demux::StreamFormat pendingStreamFormat = collectStreamFormat();
        const demux::StreamFormat& format = pendingStreamFormat;
        const bool changed = std::memcmp(&format, &m_streamFormat, sizeof format) != 0;
        if (changed || m_streamFormatPending) {
            for (int32_t type : {kMediaAudio, kMediaVideo}) {
                MediaBuffer* buffer = MediaBuffer::create(int32_t(sizeof format));
                if (buffer == nullptr) continue;
                buffer->setLength(int32_t(sizeof format));
                std::memcpy(buffer->data(), &format, sizeof format);
                auto* marker = MediaSample::create(type, kMarkerStreamFormat,
                                                   m_seek.pending() ? m_seek.target() : m_timeline.position(), buffer);
                if (marker == nullptr) continue;
                marker->audioCodec = format.audioCodec;
                marker->videoCodec = format.videoCodec;
                deliverMarker(marker);
            }
        }
        m_streamFormat = format;
        // The picture size the stream reports is the profile's real one.
        if (format.videoCodec >= 2) {
            applyPendingAbrParameters();
            (void)m_abr->updateProfileResolution(m_timeline.position(), format.width, format.height);
        }
        if (m_streamFormatPending && state() != kStreamerHalted) {
            if (StreamerSink* sink = currentSink(); sink != nullptr) sink->setStreamFormat(m_streamFormat);
            m_streamFormatPending = 0;
        }
    }
    return result;
}

void HTTPStreamer::dropChangedTrackSources(uint32_t changed) {
    for (uint32_t t = 0; t < m_tracks.trackDemuxers.count() && t < 32; ++t)
        if ((changed & (1u << t)) != 0) {
            replaceTrackLoader(t, nullptr, nullptr);
            if (m_tracks.trackDemuxers[t] != nullptr) m_tracks.trackDemuxers[t]->reset();
            kernel::MutexLocker lock(&m_stateLock);
            if (t < m_tracks.openedUrls.count()) m_tracks.openedUrls[t].clear();
        }
}

std::vector<int64_t> HTTPStreamer::downloadPositions() const {
    std::vector<int64_t> out;
    for (uint32_t i = 0; i < m_tracks.downloadedUntil.count(); ++i) out.push_back(m_tracks.downloadedUntil[i]);
    return out;
}

int32_t HTTPStreamer::downloadUpToSeekTarget(PeriodManager* manager, SegmentSet* set, SampleBatch* batch,
                                             std::vector<std::unique_ptr<SegmentBatch>>* further) {
    for (;;) {
        const int64_t target = m_seek.target();
        const bool audio = batch->audio.count() != 0;
        const bool video = batch->video.count() != 0;
        if (target == kNoTime || (!audio && !video)) return kSuccess;
        const int64_t targetInSet = seekTargetInSet(set);
        // The batch's samples run on their own times; the set's start is where its first one is.
        const int64_t first = std::min(audio ? batch->audioFirst : kNoTime, video ? batch->videoFirst : kNoTime);
        const int64_t last = std::min(audio ? batch->audioLast : kNoTime, video ? batch->videoLast : kNoTime);
        if (m_cycle.batchStart(set->start()) - first + last >= targetInSet) return kSuccess;
        // A held track or a change of the track set waits for the next cycle's own handling.
        if (m_tracks.trackHoldMask != 0 || m_tracks.segmentDoneMask == 0) return kSuccess;
        {
            kernel::MutexLocker lock(&m_stateLock);
            if (m_stopRequested || m_cycle.flushing() || m_seek.target() != target) return kSuccess;
            // Taken back while the next set downloads: its files are read from their start.
            m_seek.cancel();
        }
        const auto restore = [&] {
            kernel::MutexLocker lock(&m_stateLock);
            // A request made meanwhile has its own target.
            if (!m_seek.pending() && m_seek.applied()) m_seek.setTarget(target);
        };
        uint32_t changed = 0;
        uint8_t switchPending = 0;
        if (manager->advance(int32_t(m_tracks.segmentDoneMask), 1, &changed, &switchPending) != kSuccess) {
            restore();
            return kSuccess;
        }
        m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
        dropChangedTrackSources(changed);
        auto* planned = further->emplace_back(std::make_unique<SegmentBatch>()).get();
        if (switchPending || manager->nextSegmentBatch(planned, 0) != kSuccess || planned->set == nullptr) {
            // The advance is made: the next cycle plans from there.
            if (switchPending) m_cycle.clearSteps();
            restore();
            return kSuccess;
        }
        const std::vector<int64_t> before = downloadPositions();
        m_cycle.setError(0);
        SampleBatch more;
        const int32_t result = downloadBatch(planned, &more);
        restore();
        // Cues are placed from the times of their own segment's samples.
        insertCueMarkers(planned->set, &more, manager->isLive(),
                         !manager->isLive() && planned->set->endsPresentation() ? 1 : 0);
        for (kernel::Array<MediaSample*>* list : {&more.audio, &more.video, &more.other}) {
            for (uint32_t i = 0; i < list->count(); ++i) (void)batch->append((*list)[i]);
            list->clear();
        }
        more.clear();
        if (result != kSuccess) return result;
        if (downloadPositions() == before) return kSuccess;
    }
}

// One cycle's state, carried from phase to phase.
struct HTTPStreamer::CycleRun {
    explicit CycleRun(PeriodManager* m) : manager(m) {}
    PeriodManager* manager;
    int32_t code = kSuccess;
    uint32_t changed = 0;  // tracks whose rendition the advance changed
    bool periodChanged = false;
    SegmentBatch planned;
    SegmentSet* set = nullptr;
    bool allWhole = false;
    int32_t advanceMask = 0;
    SampleBatch batch;
    // Sets downloaded after the planned one to reach a seek target, and the last of them all.
    std::vector<std::unique_ptr<SegmentBatch>> further;
    SegmentSet* lastSet = nullptr;
};

void HTTPStreamer::endCycle(int32_t result) {
    if (state() == kStreamerStopped) return;
    if (result != kSuccess)
        hold(result);
    else
        m_retryCount = 0;
}

bool HTTPStreamer::cycleReady(PeriodManager* manager) {
    if (manager == nullptr) {
        setState(kStreamerStopped);
        return false;
    }
    if (m_networkDown) {
        (void)waitMs(kNetworkDownWaitMs);
        return false;
    }
    if (!updateLiveManifest()) return false;
    checkMainManifestRefresh();
    return true;
}

HTTPStreamer::CycleStep HTTPStreamer::cycleAdvance(CycleRun& run) {
    PeriodManager* manager = run.manager;
    int32_t code = kSuccess;
    if (m_cycle.bitrateCheckDue()) {
        m_cycle.setBitrateCheck(false);
        code = switchProfile();
        if (code != kSuccess) return CycleStep::endWith(code);
    }
    // Advancing the finished and the held tracks.
    m_switchPending = 0;
    if (m_cycle.holdMask() != 0) code = manager->advanceHeld(m_cycle.holdMask(), 1, &run.changed, &m_switchPending);
    if (code == kSuccess && m_cycle.advanceMask() != 0) {
        uint32_t more = 0;
        code = manager->advance(m_cycle.advanceMask(), 1, &more, &m_switchPending);
        run.changed |= more;
    }
    if (code == kLiveHold) {
        m_cycle.clearSteps();
        return CycleStep::endWith(kLiveHold);
    }
    if (code == kEndOfPeriod) {
        const int32_t next = manager->nextPeriod();
        if (next == kLiveHold) return CycleStep::endWith(kLiveHold);
        if (next == kEndOfStream) {
            setState(kStreamerHalted);
            return CycleStep::leave();
        }
        if (next != kSuccess) return CycleStep::leave();
    } else if (code != kSuccess) {
        return CycleStep::endWith(code);
    }
    m_cycle.clearSteps();
    return CycleStep::goOn();
}

void HTTPStreamer::cycleFollowPeriod(CycleRun& run) {
    // A change of period starts every track afresh.
    const int32_t periodId = run.manager->currentPeriodId();
    if (periodId == m_currentPeriodId) return;
    // The markers sent for the change name the period they begin: the player follows the
    // periods (an ad's among them) by that key.
    const int32_t previousId = m_currentPeriodId;
    m_currentPeriodId = periodId;
    resetTracks(true);
    m_timeline.requestResync(!m_seek.pending() && previousId != 0);
    m_abr->clearSelection();
    (void)switchProfile();
    m_cycle.setBitrateCheck(false);
    m_switchPending = 0;
    if (previousId != 0)
        for (int32_t type : {kMediaData, kMediaAudio, kMediaVideo}) sendProfileMarker(1, type, 0, 0);
    m_streamFormatPending = 1;
    run.periodChanged = true;
}

void HTTPStreamer::parkChangedTrackSet() {
    // A changed track set: the old demuxers wait for the splice of the send, without their
    // files; the new set opens its own.
    for (uint32_t t = 0; t < m_tracks.trackLoaders.count(); ++t) replaceTrackLoader(t, nullptr, nullptr);
    kernel::Array<ElementaryStreamDemuxer*> stale;
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_previousTrackDemuxers.keep(&m_tracks.trackDemuxers, &stale);
        m_tracks.openedUrls.clear();
        m_tracks.rangeStarts.clear();
        m_tracks.rangeEnds.clear();
    }
    for (uint32_t i = 0; i < stale.count(); ++i)
        if (stale[i] != nullptr) m_engineRef->destroyComponent(stale[i]);
}

HTTPStreamer::CycleStep HTTPStreamer::cyclePlan(CycleRun& run) {
    PeriodManager* manager = run.manager;
    const int64_t limit = std::min<int64_t>(m_endLimit, m_triggerLimit);
    if (limit != kNoTime && manager->downloadPosition(true) >= limit) return CycleStep::endWith(kPeriodHold);
    const int32_t code = manager->nextSegmentBatch(&run.planned, 0);
    switch (code) {
    case kSuccess: return CycleStep::goOn();
    case kGenericError: m_cycle.advanceAll(); return CycleStep::leave();
    case kIrrecoverableError:
        if (StreamerSink* sink = currentSink(); sink != nullptr) sink->endOfOutput(0);
        setState(kStreamerHalted);
        return CycleStep::leave();
    case kPeriodNotLoaded: m_manifestDirty = 1; return CycleStep::leave();
    case kCurrentPeriodExpired: {
        const std::string detail = "periodIndex::=" + std::to_string(manager->currentPeriodIndex());
        m_relay.onStatus(kCurrentPeriodExpired, &detail, 0);
        m_cycle.advanceAll();
        return CycleStep::leave();
    }
    case kEndOfStream: setState(kStreamerHalted); return CycleStep::leave();
    case kOutOfLiveWindow: replaceInLiveWindow(manager); return CycleStep::leave();
    default: return CycleStep::endWith(code);
    }
}

void HTTPStreamer::replaceInLiveWindow(PeriodManager* manager) {
    const std::string detail = "periodIndex::=" + std::to_string(manager->currentPeriodIndex());
    m_relay.onStatus(kOutOfLiveWindow, &detail, 0);
    const int64_t t = manager->targetDurationMs();
    int64_t allowance = t < 3334 ? t * 3'000'000 : 10'000'000'000;
    allowance = std::max(allowance, t * 1'500'000);
    StreamerSink* sink = currentSink();
    const int64_t live = manager->liveStartPosition(sink != nullptr ? sink->bufferTimeMs() : kDefaultBufferMs);
    int64_t found = 0;
    if (manager->placeAtTime(std::min(manager->start() + allowance, live), &found) == kSuccess) {
        resetTracks(false);
        m_timeline.resyncAtKeyFrame();
    }
}

HTTPStreamer::CycleStep HTTPStreamer::cycleDownload(CycleRun& run) {
    SegmentSet* set = run.set = run.planned.set;
    run.allWhole = set == nullptr || set->numberOfTracks() == 0;
    for (int32_t t = 0; set != nullptr && t < set->numberOfTracks(); ++t)
        run.allWhole = run.allWhole && set->downloadWhole(t);
    if (run.allWhole && set != nullptr && set->numberOfTracks() != 0) {
        m_timeline.beginEpoch();
        resetTracks(true);
    }
    m_cycle.setError(0);
    m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
    run.advanceMask = m_cycle.advanceMask();
    run.code = downloadBatch(&run.planned, &run.batch);
    // Half a segment apart is beyond what one segment's samples stand from each other.
    if (run.code == kSuccess && run.manager->targetDurationMs() > 0)
        (void)run.batch.mendLoneTimes(int64_t(run.manager->targetDurationMs()) * 1'000'000 / 2);
    if (run.code == kSuccess && (run.changed != 0 || run.periodChanged)) noteProfileChange();
    if (run.code == kSuccess && state() != kStreamerStopped && run.batch.audio.count() != 0 &&
        (m_forceAlignmentCheck || !run.manager->areRenditionsSynchronised()) &&
        alignBatch(set, &run.batch, run.allWhole, run.periodChanged)) {
        kernel::MutexLocker lock(&m_stateLock);
        m_previousTrackDemuxers.destroy(m_engineRef);
        return CycleStep::leave();
    }
    // A target after the batch's end lies in the sets that follow: they join the batch before
    // the landing, whose nearer key frame may be theirs.
    if (run.code == kSuccess && m_seek.applied() && m_seek.pending())
        run.code = downloadUpToSeekTarget(run.manager, set, &run.batch, &run.further);
    // What comes after the send goes by the last set downloaded.
    run.lastSet = set;
    for (const auto& b : run.further)
        if (b->set != nullptr) run.lastSet = b->set;
    if (run.code == kSuccess && m_seek.applied() && m_seek.pending()) landSeekOnKeyFrame(set, &run.batch);
    return CycleStep::goOn();
}

void HTTPStreamer::noteProfileChange() {
    StreamProfile* profile = currentProfile();
    if (profile != nullptr && profile->bandwidth >= 0 && profile->bandwidth != m_lastNotifiedBitrate) {
        sendProfileMarker(0, kMediaData, m_cycle.takeSwitchReason(),
                          profile->bandwidth >= m_lastNotifiedBitrate ? 1 : 0);
        m_audioOnlyProfile = profile->audioOnly;
        m_lastNotifiedBitrate = profile->bandwidth;
    }
    if (m_switchPending) m_timeline.awaitKeyFrame();
}

void HTTPStreamer::cycleSend(CycleRun& run) {
    SampleBatch& batch = run.batch;
    SegmentSet* set = run.set;
    if (run.code != kSuccess || (batch.audio.count() == 0 && batch.video.count() == 0)) return;
    int64_t skip = 0;
    if (m_seek.applied() && m_seek.pending()) {
        const int64_t span = std::max(batch.audioLast - (batch.audio.count() ? batch.audioFirst : 0),
                                      batch.videoLast - (batch.video.count() ? batch.videoFirst : 0));
        skip =
            std::clamp<int64_t>(seekTargetInSet(set) - m_cycle.batchStart(set->start()), 0, std::max<int64_t>(span, 0));
    }
    const uint8_t endOfPresentation = !run.manager->isLive() && run.lastSet->endsPresentation() ? 1 : 0;
    sendProfileRecordMarker();
    double program = 0.0;
    const bool programKnown = set->programTime(&program);
    m_timeline.noteProgramTime(programKnown, program);
    insertCueMarkers(set, &batch, run.manager->isLive(), endOfPresentation);
    markSeiRuns(batch.other);
    // A seek's landing is measured from where the set starts on the timeline.
    const int64_t timelineStart = m_seek.applied() && m_seek.pending() ? m_timeline.position() : set->start();
    send(&batch, skip, 0, timelineStart, endOfPresentation, run.advanceMask);
}

void HTTPStreamer::cycleFinish(CycleRun& run) {
    m_cycle.addSteps(m_tracks.segmentDoneMask, m_tracks.trackHoldMask);
    if (m_cycle.stepsPending()) {
        if (state() == kStreamerStreaming) {
            bool anyEmpty = false;
            for (int32_t t = 0; run.lastSet != nullptr && t < run.lastSet->numberOfTracks(); ++t)
                anyEmpty = anyEmpty || run.lastSet->hasNoSegment(t);
            m_cycle.setBitrateCheck(run.lastSet != nullptr && !run.lastSet->continuesSegments() && !anyEmpty);
        } else {
            m_cycle.setBitrateCheck(false);
        }
        if (m_mainManifestChanged) {
            (void)updateMainManifest(true);
            m_mainManifestChanged = 0;
        }
    } else {
        m_cycle.setBitrateCheck(false);
    }
    m_tracks.segmentDoneMask = m_tracks.trackHoldMask = 0;
    kernel::MutexLocker lock(&m_stateLock);
    m_previousTrackDemuxers.destroy(m_engineRef);
}

void HTTPStreamer::runCycle() {
    CycleRun run(m_periodManager);
    if (!cycleReady(run.manager)) return;
    // Each phase goes on to the next, leaves the cycle as it stands, or ends it with a code.
    CycleStep step = cycleAdvance(run);
    if (step.kind == CycleStep::kGoOn) {
        cycleFollowPeriod(run);
        dropChangedTrackSources(run.changed);
        if (m_switchPending) parkChangedTrackSet();
        step = cyclePlan(run);
    }
    if (step.kind == CycleStep::kGoOn) step = cycleDownload(run);
    if (step.kind == CycleStep::kLeave) return;
    if (step.kind == CycleStep::kEnd) return endCycle(step.code);
    cycleSend(run);
    cycleFinish(run);
    endCycle(run.code);
}

}  // namespace mediasdk
