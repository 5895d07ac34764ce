#include <algorithm>
#include <utility>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SegmentLoader.h"

namespace mediasdk {

namespace {

constexpr int64_t kSpliceAllowance = 1'000'000'000;
constexpr int32_t kOutOfLiveWindow = 95;
// A backward search gives up after this many earlier sets: a presentation whose key frames lie
// further apart than that is not one to wait for.
constexpr int32_t kMaxBackwardSets = 16;

bool isFrame(const MediaSample* s) { return s->kind <= kSampleLastOrdinary; }

}  // namespace

void HTTPStreamer::swapPassTracks(PassTracks* other) {
    kernel::MutexLocker lock(&m_stateLock);
    m_tracks.swap(other);
}

void HTTPStreamer::dropPassTracks() {
    PassTracks dropped;
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_tracks.takeSources(&dropped);
    }
    dropped.destroySources(m_engineRef);
}

int32_t HTTPStreamer::runSideStep(int32_t relativeIndex, bool splice, SampleBatch* local, int32_t* planned) {
    PassTracks saved;
    swapPassTracks(&saved);
    {
        kernel::MutexLocker lock(&m_stateLock);
        m_previousTrackDemuxers.swap(&m_tracks.trackDemuxers);
    }
    SegmentBatch batch;
    *planned = m_periodManager->nextSegmentBatch(&batch, relativeIndex);
    int32_t result = *planned;
    if (result == kSuccess && batch.set != nullptr) {
        const int64_t oldBlock = m_blockDuration;
        const bool oldWhole = m_cycle.wholeSegments();
        if (splice) {
            const int64_t cut = m_spliceCut.latest(m_timeline.timeOffset());
            if (cut != INT64_MIN) m_blockDuration = std::max(oldBlock, cut - batch.set->start() + kSpliceAllowance);
        } else {
            m_cycle.setWholeSegments(true);
        }
        m_sideStep = 1;
        result = downloadSegments(batch.set, 0, local, nullptr, 1);
        m_sideStep = 0;
        m_blockDuration = oldBlock;
        m_cycle.setWholeSegments(oldWhole);
        // A splice pass that reached its cut times stopped itself; that is not a flush.
        if (m_cycle.takeKeep()) result = kSuccess;
    }
    dropPassTracks();
    swapPassTracks(&saved);
    if (m_tracks.segmentDoneMask != 0) m_timeline.endRetry();
    return result;
}

void HTTPStreamer::spliceChangedTrackSet(SampleBatch* batch) {
    bool wanted = m_previousTrackDemuxers.hasPendingData();
    int64_t videoCut = kNoTime;
    int64_t audioCut = kNoTime;
    for (uint32_t i = 0; i < batch->video.count(); ++i) {
        const MediaSample* s = batch->video[i];
        if (s->kind == kSampleKeyFrame) {
            videoCut = s->time;
            break;
        }
        if (isFrame(s)) wanted = true;
    }
    if (batch->audio.count() != 0) audioCut = batch->audio[0]->time;
    if (!wanted || m_periodManager == nullptr) return;

    if (m_abr->previousIndex() != -1) (void)m_periodManager->selectProfile(m_abr->previousIndex(), 0, 0);
    SampleBatch local;
    int32_t planned = kSuccess;
    // The cut times stop only this step's pass: the next cycle's downloads run unlimited.
    m_spliceCut.set(videoCut, audioCut);
    const int32_t result = runSideStep(0, true, &local, &planned);
    m_spliceCut.clear();
    m_cycle.setError(planned != kSuccess ? kFragmentReadError : result);
    (void)m_periodManager->selectProfile(m_abr->currentIndex(), 0, 0);

    const bool overlaps = local.video.count() != 0 && batch->video.count() != 0 &&
                          local.videoFirst <= batch->videoLast && local.videoLast >= batch->videoFirst;
    if ((m_cycle.error() == kSuccess || m_cycle.error() == kOperationAborted) && overlaps) {
        kernel::Array<MediaSample*>& v = batch->video;
        for (uint32_t i = 0; i < v.count() && v[i]->kind != kSampleKeyFrame;) {
            if (isFrame(v[i])) {
                v[i]->release();
                v.removeAt(i);
            } else {
                ++i;
            }
        }
        // The old set's leading samples go in front, in order; the batch keeps its spans.
        const auto lead = [](kernel::Array<MediaSample*>& from, kernel::Array<MediaSample*>& to, int64_t cut) {
            uint32_t n = 0;
            while (n < from.count() && from[n]->time < cut) ++n;
            for (uint32_t i = 0; i < n; ++i) {
                if (!to.insertAt(i, from[i])) from[i]->release();
            }
            for (uint32_t i = n; i-- > 0;) from.removeAt(i);
        };
        lead(local.video, batch->video, videoCut);
        lead(local.audio, batch->audio, audioCut);
        m_timeline.continuePictures();
    }
    m_cycle.setError(0);
}

bool HTTPStreamer::searchBackForKeyFrame(SampleBatch* batch, int64_t target) {
    if (m_periodManager == nullptr) return false;
    for (int32_t attempt = 1; attempt <= kMaxBackwardSets; ++attempt) {
        if (m_cycle.error() != kSuccess || m_cycle.aborting() || m_stopRequested) return false;
        SampleBatch local;
        int32_t planned = kSuccess;
        const int32_t result = runSideStep(-attempt, false, &local, &planned);
        if (planned == kCurrentPeriodExpired || planned == kOutOfLiveWindow) return false;
        if (planned != kSuccess) {
            m_cycle.setError(kFragmentReadError);
            return false;
        }
        if (result != kSuccess) return false;
        batch->prependAll(&local);
        for (uint32_t i = 0; i < batch->video.count(); ++i)
            if (batch->video[i]->kind == kSampleKeyFrame && batch->video[i]->time <= target) return true;
    }
    return false;
}

}  // namespace mediasdk
