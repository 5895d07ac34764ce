#include <algorithm>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StepSpan.h"

namespace mediasdk {

namespace {
constexpr int32_t kWebVTTDemuxerType = 32;

// One caption file as a one-track segment set, read whole.
class CaptionFileSet : public SegmentSet {
public:
    explicit CaptionFileSet(const CaptionFile& file) : m_file(file) {}
    int64_t start() const override { return m_file.start; }
    int64_t duration() const override { return std::max<int64_t>(0, m_file.end - m_file.start); }
    int32_t numberOfTracks() const override { return 1; }
    std::string mediaUrl(int32_t) const override { return m_file.url; }
    int32_t demuxerType(int32_t) const override { return kWebVTTDemuxerType; }
    int32_t trackContentCode(int32_t) const override { return 0; }
    int64_t trackTimeOffset(int32_t) const override { return 0; }
    bool downloadWhole(int32_t) const override { return true; }

private:
    const CaptionFile& m_file;
};
}  // namespace

void HTTPStreamer::cacheCaptionFiles(const SegmentBatch& planned) {
    if (planned.captionTracks.empty()) return;
    // The tracer is called before the lock is taken: no callback runs under it.
    StepSpan span(m_tracer, "streamer.cacheWebVTT", "cnt:" + std::to_string(planned.captionTracks.size()));
    m_stateLock.lock();
    m_captionCache.fill(planned.captionTracks);
    for (;;) {
        if (m_cycle.flushing() || m_stopRequested) {
            m_captionCache.clear();
            break;
        }
        const int32_t index = m_captionCache.nextToOpen();
        if (index < 0) break;
        const std::string url = m_captionCache.at(size_t(index)).url;
        // Opened without the lock: a stop or a flush must not wait for the network.
        m_stateLock.unlock();
        ByteSource* loader = makeLoader(kWebVTTDemuxerType);
        int32_t opened = kComponentCreationFailure;
        if (loader != nullptr) {
            StepSpan open(m_tracer, "streamer.preopenFile", url);
            opened = loader->open(openParams(url, 0, INT64_MAX), m_requestHeaders.networking);
        }
        m_stateLock.lock();
        if (opened != kSuccess || m_cycle.flushing() || m_stopRequested) {
            if (loader != nullptr) releaseLoader(loader);
            // A caption file that cannot be opened only ends this cycle's caption walk.
            if (m_cycle.flushing() || m_stopRequested) m_captionCache.clear();
            break;
        }
        m_captionCache.store(index, loader);
    }
    m_stateLock.unlock();
}

void HTTPStreamer::clearCaptionCache() {
    kernel::MutexLocker lock(&m_stateLock);
    m_captionCache.clear();
}

void HTTPStreamer::releaseLoader(ByteSource* loader) { m_engineRef->destroyComponent(loader); }

ByteSource* HTTPStreamer::takeCachedCaptionLoader(const std::string& url, int64_t rangeStart, int64_t rangeEnd) {
    kernel::MutexLocker lock(&m_stateLock);
    return m_captionCache.take(url, rangeStart, rangeEnd);
}

int32_t HTTPStreamer::downloadCaptions(const SegmentBatch& planned, SampleBatch* batch, int32_t result) {
    if (planned.captionTracks.empty() || result != kSuccess) return result;
    StepSpan span(m_tracer, "streamer.loadWebVTT", "cnt:" + std::to_string(planned.captionTracks.size()));
    const uint32_t first = m_tracks.currentTrack;
    // A live presentation's caption files change under the same names: no cached copy is taken.
    const uint8_t passFlag = m_periodManager != nullptr && m_periodManager->isLive() ? 0 : 1;
    int32_t captions = kSuccess;
    for (size_t i = 0; i < planned.captionTracks.size() && captions == kSuccess && !m_cycle.flushing(); ++i) {
        const uint32_t track = first + uint32_t(i);
        // The pass has room for kMaxPassTracks tracks; captions past it are not fetched rather
        // than failing the media.
        if (track >= kMaxPassTracks) break;
        for (const CaptionFile& file : planned.captionTracks[i].files) {
            if (file.loaded) continue;
            if (captions != kSuccess || m_cycle.flushing()) break;
            // Every file of the track goes through the track's one slot.
            m_tracks.segmentDoneMask &= ~(1u << track);
            CaptionFileSet set(file);
            captions = downloadSegments(&set, track, batch, nullptr, passFlag);
            if (captions != kSuccess && captions != kOperationAborted && !m_cycle.flushing()) {
                // A caption file that cannot be read costs its own cues only, not the media the
                // cycle already holds nor the other files: listeners hear of it as a warning
                // naming the file.
                const std::string detail = failureDetail(file.url);
                const int32_t code = captions;
                m_cycle.setError(kSuccess);
                captions = kSuccess;
                m_relay.onStatus(code, &detail, 0);
            }
        }
        m_tracks.currentTrack = track + 1;
        if (m_periodManager != nullptr) {
            m_tracks.segmentDoneMask = m_periodManager->captionTracksDone(m_tracks.segmentDoneMask, int32_t(track));
            if (m_tracks.segmentDoneMask != 0) m_timeline.endRetry();
        }
    }
    if (m_cycle.aborting() || captions == kOperationAborted) return kOperationAborted;
    return result;
}

}  // namespace mediasdk
