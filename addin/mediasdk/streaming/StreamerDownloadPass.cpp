#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/NetworkChangeMonitor.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SegmentLoader.h"
#include "mediasdk/streaming/StepSpan.h"
#include "mediasdk/streaming/StreamerURL.h"

namespace mediasdk {

namespace {

constexpr int32_t kNoDemuxerForFormat = 44;
constexpr int32_t kWebVTTDemuxer = 32;

// The record a demuxer completes its header parse through; the worker waits on its event. A
// segment whose data ends before its headers do (text, or bytes of no known container) cannot be
// parsed: that is a parse error, never the end of the stream the demuxer's code 2 would be taken
// for further up, where the sink would hear a normal end.
class CompletionRecord : public ParseCompletion {
public:
    void done() override { finish(0); }
    void failed(int32_t code) override { finish(code == 0 || code == kDemuxEndOfData ? kParseError : code); }
    void finish(int32_t code) {
        status.store(code);
        event.set();
    }
    std::atomic<int32_t> status{1};
    kernel::Event event{false};
};

template <typename T>
void growTo(kernel::Array<T>& array, uint32_t count, T fill, bool* grew = nullptr) {
    while (array.count() < count) {
        if (!array.append(fill)) return;
        if (grew != nullptr) *grew = true;
    }
}

}  // namespace

std::string HTTPStreamer::failureDetail(const std::string& url) {
    const int32_t index = m_periodManager != nullptr ? m_periodManager->currentPeriodIndex() : 0;
    return "url::=" + url + ",periodIndex::=" + std::to_string(index);
}

ByteSource* HTTPStreamer::makeLoader(int32_t demuxerType) {
    auto* loader = dynamic_cast<ByteSource*>(m_engineRef->createComponent(m_loaderType));
    if (loader == nullptr) return nullptr;
    loader->setSessionOwner(m_mediaHost);
    // The byte sources watch the network through their session; the media downloads also feed
    // the ABR controller's throughput meter (caption files are too small to measure by).
    if (demuxerType != kWebVTTDemuxer) loader->setTransferObserver(&m_meterObserver);
    return loader;
}

void HTTPStreamer::replaceTrackLoader(uint32_t track, ByteSource* loader, ElementaryStreamDemuxer* demuxer) {
    kernel::MutexLocker lock(&m_stateLock);
    growTo<ByteSource*>(m_tracks.trackLoaders, track + 1, nullptr);
    growTo<SegmentLoader*>(m_tracks.inputs, track + 1, nullptr);
    if (track >= m_tracks.trackLoaders.count() || track >= m_tracks.inputs.count()) {
        if (loader != nullptr) m_engineRef->destroyComponent(loader);
        return;
    }
    SegmentLoader* input = loader != nullptr ? new SegmentLoader(loader, demuxer) : nullptr;
    if (input != nullptr) input->addRef();
    SegmentLoader* oldInput = m_tracks.inputs[track];
    ByteSource* oldLoader = m_tracks.trackLoaders[track];
    m_tracks.inputs[track] = input;
    m_tracks.trackLoaders[track] = loader;
    if (demuxer != nullptr && input != nullptr) demuxer->setPeer(input);
    if (oldInput != nullptr) {
        oldInput->detach();
        oldInput->release();
    }
    if (oldLoader != nullptr && oldLoader != loader) m_engineRef->destroyComponent(oldLoader);
}

SourceOpenParams HTTPStreamer::openParams(const std::string& url, int64_t rangeStart, int64_t rangeEnd,
                                          int64_t duration) {
    SourceOpenParams params;
    // A loader waits at least a segment's length for its next bytes: a server that keeps to a
    // rate may send a second's worth at a time.
    params.timeoutNs = duration;
    params.url = kernel::UTF8String(uint32_t(url.size()), url.data());
    params.wholeFile = 0;
    params.rangeStart = rangeStart;
    params.rangeLength = rangeEnd == INT64_MAX ? INT64_MAX : std::max<int64_t>(0, rangeEnd - rangeStart);
    return params;
}

// One pass over a segment set: each track's state between the phases, and the tests the phases
// share. Init loaders still held when the pass ends early go back to the engine.
struct HTTPStreamer::DownloadPass {
    struct Slot {
        bool needsOpen = false;
        bool selfInitialised = false;
        bool preOpened = false;
        bool wholeFile = false;  // the media file carries its own header
        int64_t resumeAt = -1;   // read on from this byte with the header already parsed
        std::string initUrl;
        std::string mediaUrl;
        int64_t rangeStart = 0;
        int64_t rangeEnd = INT64_MAX;
        ByteSource* initLoader = nullptr;
        SegmentLoader* initInput = nullptr;  // one reference, over initLoader
    };
    struct InitLoaders {
        Slot* slots;
        MediaEngine* engine;
        ~InitLoaders() {
            for (uint32_t i = 0; i < kMaxPassTracks; ++i) release(slots[i], engine);
        }
        static void release(Slot& slot, MediaEngine* engine) {
            if (slot.initInput != nullptr) {
                slot.initInput->detach();
                slot.initInput->release();
                slot.initInput = nullptr;
            }
            if (slot.initLoader != nullptr) engine->destroyComponent(slot.initLoader);
            slot.initLoader = nullptr;
        }
    };

    DownloadPass(HTTPStreamer& streamer, SegmentSet* set, uint32_t firstTrack, uint32_t endTrack, SampleBatch* batch,
                 TrackPreferences* context, uint8_t passFlag)
        : streamer(streamer), set(set), firstTrack(firstTrack), endTrack(endTrack), batch(batch), context(context),
          passFlag(passFlag) {}

    // What every open of the pass asks: no compressed transfer (byte ranges count the file's own
    // bytes), caches allowed as the pass flag says, and a segment's length as the wait for bytes.
    SourceOpenParams open(const std::string& url, int64_t rangeStart, int64_t rangeEnd, int64_t duration = 0) const {
        SourceOpenParams params = HTTPStreamer::openParams(url, rangeStart, rangeEnd, duration);
        params.acceptGzip = 0;
        params.allowCache = passFlag;
        return params;
    }

    HTTPStreamer& streamer;
    SegmentSet* const set;
    const uint32_t firstTrack;
    const uint32_t endTrack;
    SampleBatch* const batch;
    TrackPreferences* const context;
    const uint8_t passFlag;
    Slot slots[kMaxPassTracks];
    InitLoaders initLoaders{slots, streamer.m_engineRef};

    int32_t rel(uint32_t track) const { return int32_t(track - firstTrack); }
    static uint32_t bit(uint32_t track) { return 1u << (track % 32); }
    int32_t aborted() {
        streamer.m_cycle.setError(kOperationAborted);
        return kOperationAborted;
    }
    bool passedOver(uint32_t track) const {
        return ((streamer.m_tracks.segmentDoneMask | streamer.m_tracks.skip) & bit(track)) != 0;
    }
    // A segment that is not there although the track's earlier segment already delivered media
    // past its start: numbered segments of a fixed duration over pictures with fewer key frames
    // promise files the packager never wrote, because one written segment holds their times.
    // Nothing of the track is missing, so the track only has no segment in this set.
    bool coveredBefore(uint32_t track, int32_t status) const {
        const auto& until = streamer.m_tracks.downloadedUntil;
        return status == kFileNotFound && track < until.count() &&
               until[track] > set->start() - set->trackTimeOffset(rel(track));
    }
    // What a demuxer found in a segment index goes to the set's track; the demuxer's answer.
    int32_t passTrackInfo(uint32_t track) {
        std::vector<SegmentIndexEntry> info;
        info.reserve(8);
        const int32_t found = streamer.m_tracks.trackDemuxers[track]->getSegmentIndex(&info);
        if (found == kSuccess) set->setTrackInfo(rel(track), info);
        return found;
    }
};

int32_t HTTPStreamer::downloadSegments(SegmentSet* set, uint32_t firstTrack, SampleBatch* batch,
                                       TrackPreferences* context, uint8_t passFlag) {
    if (set == nullptr || set->numberOfTracks() <= 0) return kInvalidParameter;
    const uint32_t count = uint32_t(set->numberOfTracks());
    // The pass keeps working state for kMaxPassTracks absolute track indices; a presentation
    // with more tracks is refused instead of reaching past it.
    if (firstTrack >= kMaxPassTracks || count > kMaxPassTracks - firstTrack) return kUnsupportedConfig;
    DownloadPass pass(*this, set, firstTrack, firstTrack + count, batch, context, passFlag);
    // The phases in order, each over every track of the set; the first that fails ends the pass.
    for (int32_t (HTTPStreamer::*phase)(DownloadPass&) :
         {&HTTPStreamer::passSetUp, &HTTPStreamer::passInitSegments, &HTTPStreamer::passParseInits,
          &HTTPStreamer::passMediaLoaders, &HTTPStreamer::passPositions, &HTTPStreamer::passOpenMedia,
          &HTTPStreamer::passSegmentHeaders, &HTTPStreamer::passDownload}) {
        const int32_t status = (this->*phase)(pass);
        if (status != kSuccess) return status;
    }
    m_tracks.currentTrack = pass.endTrack;

    if (m_cycle.aborting()) return pass.aborted();
    if (m_cycle.keeping()) {
        m_cycle.setError(0);
        return kSuccess;
    }
    return m_cycle.error();
}

// Set-up: each track's demuxer of the set's type, and whether its media must be opened anew.
int32_t HTTPStreamer::passSetUp(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        growTo(m_tracks.downloadStats, t + 1, DownloadStats());
        if (p.set->hasNoSegment(p.rel(t))) m_tracks.segmentDoneMask |= p.bit(t);
        m_tracks.trackContent = p.set->trackContentCode(p.rel(t));
        if (m_tracks.trackContent == kContentNoVideo && m_trick.running()) m_tracks.segmentDoneMask |= p.bit(t);
        const int32_t type = p.set->demuxerType(p.rel(t));
        if (type == kNoDemuxerForFormat) return kInternalError;
        slot.mediaUrl = p.set->mediaUrl(p.rel(t));

        kernel::MutexLocker lock(&m_stateLock);
        growTo<int64_t>(m_tracks.downloadedUntil, t + 1, 0);
        bool grew = false;
        growTo(m_tracks.openedUrls, t + 1, std::string(), &grew);
        growTo<int64_t>(m_tracks.rangeStarts, t + 1, 0, &grew);
        growTo<int64_t>(m_tracks.rangeEnds, t + 1, INT64_MAX, &grew);
        if (grew) slot.needsOpen = true;
        if (urlPathKey(slot.mediaUrl) != urlPathKey(m_tracks.openedUrls[t])) slot.needsOpen = true;
        growTo<ElementaryStreamDemuxer*>(m_tracks.trackDemuxers, t + 1, nullptr);
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        if (demuxer == nullptr || demuxer->typeId() != type) {
            auto* made = dynamic_cast<ElementaryStreamDemuxer*>(m_engineRef->createComponent(type));
            if (made == nullptr) return kComponentCreationFailure;
            if (demuxer != nullptr) m_engineRef->destroyComponent(demuxer);
            m_tracks.trackDemuxers[t] = made;
            // The old input fed the old demuxer.
            if (t < m_tracks.inputs.count() && m_tracks.inputs[t] != nullptr) {
                m_tracks.inputs[t]->detach();
                m_tracks.inputs[t]->release();
                m_tracks.inputs[t] = nullptr;
            }
            slot.needsOpen = true;
        }
    }
    return kSuccess;
}

// Initialisation segments: a whole file parsed through its media loader, else a loader of its own.
int32_t HTTPStreamer::passInitSegments(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (p.passedOver(t)) continue;
        if (!slot.needsOpen && t < m_tracks.trackLoaders.count() && m_tracks.trackLoaders[t] == nullptr) {
            m_tracks.segmentDoneMask |= p.bit(t);
            continue;
        }
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        slot.initUrl = p.set->initSegment(p.rel(t), &slot.rangeStart, &slot.rangeEnd);
        const int64_t initStart = slot.rangeStart;
        const int64_t initEnd = slot.rangeEnd;
        slot.rangeStart = 0;
        slot.rangeEnd = INT64_MAX;
        slot.wholeFile =
            !slot.initUrl.empty() && slot.initUrl == slot.mediaUrl && initStart == 0 && initEnd == INT64_MAX;
        if (!demuxer->needsHeader() || slot.initUrl.empty()) continue;
        StepSpan span(m_tracer, "streamer.openInitFile", slot.initUrl);
        ByteSource* loader = makeLoader(p.set->demuxerType(p.rel(t)));
        if (loader == nullptr) return kComponentCreationFailure;
        // Nothing else knows this loader yet: no stop can meet its open.
        const int32_t opened = loader->open(p.open(slot.initUrl, initStart, initEnd), m_requestHeaders.networking);
        if (opened != kSuccess) {
            m_engineRef->destroyComponent(loader);
            return opened;
        }
        demuxer->setTrackPreferences(p.context);
        if (slot.wholeFile) {
            replaceTrackLoader(t, loader, demuxer);
            {
                kernel::MutexLocker lock(&m_stateLock);
                if (!m_cycle.flushing() && !m_stopRequested) m_tracks.openedUrls[t] = slot.mediaUrl;
            }
            slot.needsOpen = false;
            slot.selfInitialised = true;
            if (!demuxer->link(downloadInterface())) return kComponentCreationFailure;
            // Parsed as the init segment below, through the loader it keeps.
            slot.initLoader = nullptr;
            slot.preOpened = true;
            CompletionRecord completion;
            StepSpan parse(m_tracer, "streamer.parseInitFile", slot.initUrl);
            if (m_cycle.aborting()) {
                m_errorDetail = failureDetail(slot.initUrl);
                return p.aborted();
            }
            demuxer->parseHeader(&completion);
            (void)completion.event.wait(kernel::kWaitForever);
            if (completion.status != 0) {
                m_errorDetail = failureDetail(slot.initUrl);
                return completion.status;
            }
            (void)p.passTrackInfo(t);
            demuxer->flush(true);
        } else {
            auto* input = new SegmentLoader(loader, demuxer);
            input->addRef();
            slot.initInput = input;
            demuxer->setPeer(input);
            slot.initLoader = loader;
            slot.needsOpen = true;
        }
    }
    return kSuccess;
}

// The initialisation segments read by their own loaders are parsed.
int32_t HTTPStreamer::passParseInits(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (slot.initLoader == nullptr) continue;
        StepSpan span(m_tracer, "streamer.parseInitFile", slot.initUrl);
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        CompletionRecord completion;
        if (m_cycle.aborting()) {
            m_errorDetail = failureDetail(slot.initUrl);
            return p.aborted();
        }
        (void)demuxer->link(downloadInterface());
        demuxer->parseHeader(&completion);
        (void)completion.event.wait(kernel::kWaitForever);
        // The media segment comes through its own loader.
        demuxer->setPeer(nullptr);
        DownloadPass::InitLoaders::release(slot, m_engineRef);
        if (completion.status != 0) {
            m_errorDetail = failureDetail(slot.initUrl);
            return completion.status;
        }
        (void)p.passTrackInfo(t);
        demuxer->flush(true);
    }
    return kSuccess;
}

// The media loaders: resumed on the same bytes, else made anew.
int32_t HTTPStreamer::passMediaLoaders(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (p.passedOver(t) || slot.selfInitialised) continue;
        p.set->byteRange(p.rel(t), &slot.rangeStart, &slot.rangeEnd);
        if (!slot.needsOpen && slot.rangeStart == m_tracks.rangeStarts[t] && slot.rangeEnd == m_tracks.rangeEnds[t]) {
            if (t < m_tracks.trackLoaders.count() && m_tracks.trackLoaders[t] != nullptr)
                m_tracks.trackLoaders[t]->resume();
            continue;
        }
        slot.needsOpen = true;
        {
            kernel::MutexLocker lock(&m_stateLock);
            m_tracks.rangeStarts[t] = slot.rangeStart;
            m_tracks.rangeEnds[t] = slot.rangeEnd;
        }
        ByteSource* loader = nullptr;
        // A caption file the cycle opened ahead of the media is read through that loader.
        if (p.set->demuxerType(p.rel(t)) == kWebVTTDemuxer) {
            loader = takeCachedCaptionLoader(slot.mediaUrl, slot.rangeStart, slot.rangeEnd);
            slot.preOpened = loader != nullptr;
        }
        if (loader == nullptr) loader = makeLoader(p.set->demuxerType(p.rel(t)));
        if (loader == nullptr) return kComponentCreationFailure;
        replaceTrackLoader(t, loader, m_tracks.trackDemuxers[t]);
    }
    return kSuccess;
}

// Positioning on a pending seek or on the start of a fresh segment.
int32_t HTTPStreamer::passPositions(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (p.passedOver(t)) continue;
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        if (auto* hub = dynamic_cast<FormatDetectDemuxer*>(demuxer); hub != nullptr)
            hub->setSegment(p.set->segmentStartTime(p.rel(t)), p.set->duration());
        else if (auto* mp4 = dynamic_cast<MP4Demuxer*>(demuxer); mp4 != nullptr)
            mp4->setSegment(p.set->segmentStartTime(p.rel(t)), p.set->duration());
        int64_t target = 0;
        // A splice or backward-search step reads its set from the start.
        const bool seeking = m_seek.pending() && !m_sideStep;
        if (seeking)
            target = seekTargetInSet(p.set);
        else if (slot.needsOpen || slot.selfInitialised)
            target = p.set->segmentStartTime(p.rel(t));
        else
            continue;
        char detail[4096];
        std::snprintf(detail, sizeof detail, "pos=%f, file=%s", double(target) / 1e9, slot.mediaUrl.c_str());
        StepSpan span(m_tracer, "streamer.seekFile", detail);
        // The landing moves the send positions: only a seek lands. A fresh segment's start is
        // already where the positions are, and adding it would shift every later segment by the
        // time before it. The positions stand at the set's start, so the landing is how far past
        // it the demuxer reads from; a demuxer that cannot place the target yet reads the set
        // from its start and moves nothing.
        const auto land = [&](int64_t landed) {
            // The demuxer's time comes from the file: a wild one wraps rather than overflows.
            if (seeking && landed != kNoTime) m_cycle.noteLanding(int64_t(uint64_t(landed) - uint64_t(p.set->start())));
        };
        const int32_t sought = demuxer->seekToTime(target);
        if (sought == kSuccess) {
            int64_t offset = 0;
            int64_t landed = target;
            if (demuxer->timeToByteOffset(&landed, &offset) == kSuccess) land(landed);
        } else if (sought == kWaitingForInit || sought == kInvalidOperation) {
            int64_t offset = slot.rangeStart;
            int64_t landed = target;
            if (demuxer->timeToByteOffset(&landed, &offset) == kSuccess) {
                slot.rangeStart = offset;
                land(landed);
                // A whole file's header stays parsed across the seek: the file is asked for from
                // the landing sample's bytes on, and the demuxer reads on there with the header it
                // has. Parsing those bytes as a header fails, and the seek would end playback.
                if (slot.wholeFile && landed != INT64_MAX && dynamic_cast<MP4Demuxer*>(demuxer) != nullptr &&
                    !demuxer->needsHeader()) {
                    slot.resumeAt = offset;
                    m_cycle.setReadsOn();
                }
                if (!slot.needsOpen) {
                    slot.needsOpen = true;
                    ByteSource* loader = makeLoader(p.set->demuxerType(p.rel(t)));
                    if (loader == nullptr) return kComponentCreationFailure;
                    replaceTrackLoader(t, loader, demuxer);
                }
            }
        }
    }
    return kSuccess;
}

// The media segments are opened.
int32_t HTTPStreamer::passOpenMedia(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (p.passedOver(t) || !slot.needsOpen) continue;
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        {
            // A seek's stop reaches the demuxer (and the children it makes) under the state lock.
            kernel::MutexLocker linkLock(&m_stateLock);
            if (!demuxer->link(downloadInterface())) return kComponentCreationFailure;
        }
        if (!slot.preOpened) {
            StepSpan span(m_tracer, "streamer.openFile", slot.mediaUrl);
            SegmentLoader* input = t < m_tracks.inputs.count() ? m_tracks.inputs[t] : nullptr;
            const int32_t opened =
                input != nullptr ? input->open(p.open(slot.mediaUrl, slot.rangeStart, slot.rangeEnd, p.set->duration()),
                                               m_requestHeaders.networking)
                                 : kComponentCreationFailure;
            if (p.coveredBefore(t, opened)) {
                m_tracks.segmentDoneMask |= p.bit(t);
                continue;
            }
            if (opened != kSuccess) {
                m_errorDetail = failureDetail(slot.mediaUrl);
                return opened;
            }
        }
        demuxer->setTrackPreferences(p.context);
        if (m_tracks.inputs[t] != nullptr) {
            kernel::MutexLocker peerLock(&m_stateLock);
            demuxer->setPeer(m_tracks.inputs[t]);
        }
    }
    return kSuccess;
}

// The segment headers.
int32_t HTTPStreamer::passSegmentHeaders(DownloadPass& p) {
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        DownloadPass::Slot& slot = p.slots[t];
        if (p.passedOver(t) || !slot.needsOpen) continue;
        StepSpan span(m_tracer, "streamer.parseHeaders", slot.mediaUrl);
        ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
        CompletionRecord completion;
        m_cycle.setActiveBatch(p.batch);
        m_tracks.segmentTimeOffset = p.set->trackTimeOffset(p.rel(t));
        m_tracks.trackContent = p.set->trackContentCode(p.rel(t));
        if (slot.resumeAt >= 0) {
            // Held until the download below asks for media: a read left running from before the
            // seek would deliver while no batch takes the samples.
            auto* mp4 = static_cast<MP4Demuxer*>(demuxer);
            mp4->setMode(MP4Demuxer::kModePause);
            completion.status = mp4->parseFromOffset(slot.resumeAt);
        } else {
            demuxer->parseHeader(&completion);
            (void)completion.event.wait(kernel::kWaitForever);
        }
        m_cycle.setActiveBatch(nullptr);
        int32_t status = completion.status;
        if (m_cycle.aborting()) status = kOperationAborted;
        if (p.coveredBefore(t, status)) {
            m_tracks.segmentDoneMask |= p.bit(t);
            continue;
        }
        if (status != 0) {
            m_errorDetail = failureDetail(slot.mediaUrl);
            if (status == kOperationAborted) m_cycle.setError(kOperationAborted);
            return status;
        }
        if (p.passTrackInfo(t) != kSuccess) {
            // The headers did not give the demuxer its index: read them once more.
            if (m_cycle.aborting()) return p.aborted();
            CompletionRecord again;
            m_cycle.setActiveBatch(p.batch);
            demuxer->parseHeader(&again);
            (void)again.event.wait(kernel::kWaitForever);
            m_cycle.setActiveBatch(nullptr);
            if (again.status != 0) {
                m_errorDetail = failureDetail(slot.mediaUrl);
                return again.status;
            }
        }
        m_tracks.segmentDoneMask &= ~p.bit(t);
        m_tracks.trackHoldMask &= ~p.bit(t);
        kernel::MutexLocker lock(&m_stateLock);
        if (!m_cycle.flushing() && !m_stopRequested) m_tracks.openedUrls[t] = slot.mediaUrl;
    }
    return kSuccess;
}

// The download, block by block or whole.
int32_t HTTPStreamer::passDownload(DownloadPass& p) {
    // The first track whose read fails names the error: its segment's URL.
    bool errorNamed = false;
    for (m_tracks.currentTrack = p.firstTrack; m_tracks.currentTrack < p.endTrack; ++m_tracks.currentTrack) {
        if (m_cycle.aborting()) return p.aborted();
        const uint32_t t = m_tracks.currentTrack;
        if ((m_tracks.skip & p.bit(t)) != 0) continue;
        m_tracks.trackContent = p.set->trackContentCode(p.rel(t));
        if (m_tracks.trackContent == kContentNoVideo && m_trick.running()) continue;
        int64_t previous = m_tracks.downloadedUntil[t];
        bool firstTurn = true;
        for (;;) {
            bool download = false;
            if (t == m_tracks.lead) {
                download = firstTurn;
            } else {
                download = true;
                if (m_tracks.lead < m_tracks.downloadedUntil.count() &&
                    m_tracks.downloadedUntil[m_tracks.lead] < m_tracks.downloadedUntil[t])
                    download = firstTurn && m_periodManager != nullptr && !m_periodManager->areRenditionsSynchronised();
            }
            const bool done = (m_tracks.segmentDoneMask & p.bit(t)) != 0;
            const bool held = !done && (m_tracks.trackHoldMask & p.bit(t)) != 0;
            if (done || held) {
                download = false;
                if (firstTurn && t == m_tracks.lead) m_tracks.lead = t + 1 < p.endTrack ? t + 1 : p.firstTrack;
            }
            if (!download) break;
            int64_t block = m_blockDuration;
            if (block > 0 && m_seek.pending() && !m_sideStep && !m_cycle.wholeSegments() &&
                m_seek.target() - m_timeline.position() > block)
                block += m_seek.target() - m_timeline.position();
            m_cycle.setActiveBatch(p.batch);
            m_tracks.segmentTimeOffset = p.set->trackTimeOffset(p.rel(t));
            const int32_t streamerState = state();
            if (m_stopRequested || (streamerState == kStreamerTrickPlay && m_cycle.flushing())) {
                m_cycle.setActiveBatch(nullptr);
                return p.aborted();
            }
            // The flag also tells a demuxer that the end of its data ends the stream, so that it
            // lets go of what it kept between segments. The presentation's last segments have no
            // next one, nor has a splice or backward-search step, whose demuxers go with it.
            const int32_t trick =
                streamerState == kStreamerTrickPlay || p.set->endsPresentation() || m_sideStep ? 1 : 0;
            ElementaryStreamDemuxer* demuxer = m_tracks.trackDemuxers[t];
            if (block < 1 || m_cycle.wholeSegments() || streamerState == kStreamerTrickPlay ||
                p.set->downloadWhole(p.rel(t)) || p.set->endsPresentation()) {
                StepSpan span(m_tracer, "streamer.downloadWholeSegment", p.slots[t].mediaUrl);
                // A demuxer that only reads in spans reads the whole segment as one span.
                if (demuxer->parse(trick) == kDemuxNotSupported) (void)demuxer->parseFor(trick, kNoTime);
            } else {
                StepSpan span(m_tracer, "streamer.downloadSegmentBlock", p.slots[t].mediaUrl);
                (void)demuxer->parseFor(trick, block);
            }
            m_cycle.setActiveBatch(nullptr);
            if (m_tracks.downloadedUntil[t] == previous) break;
            previous = m_tracks.downloadedUntil[t];
            if (m_cycle.error() != 0) break;
            firstTurn = false;
        }
        if (const int32_t error = m_cycle.error(); error != 0 && error != kOperationAborted && !errorNamed) {
            m_errorDetail = failureDetail(p.slots[t].mediaUrl);
            errorNamed = true;
        }
        reportSegmentDone(p.set, t, p.firstTrack);
    }
    return kSuccess;
}

void HTTPStreamer::reportSegmentDone(SegmentSet* set, uint32_t track, uint32_t firstTrack) {
    const int32_t relative = int32_t(track - firstTrack);
    if (m_cycle.error() != 0 || track >= m_tracks.trackLoaders.count() || m_tracks.trackLoaders[track] == nullptr ||
        set->hasNoSegment(relative) || (m_tracks.segmentDoneMask & (1u << (track % 32))) == 0)
        return;
    ByteSource* loader = m_tracks.trackLoaders[track];
    DownloadStats& stats = m_tracks.downloadStats[track];
    stats.timeToFirstByteMs = loader->firstByteDelayMs();
    int64_t position = 0;
    if (loader->position(&position) == 0)
        stats.sizeBytes = std::max<int64_t>(0, position - m_tracks.rangeStarts[track]);
    stats.downloadTimeMs = loader->transferDurationMs() + stats.timeToFirstByteMs;
    const kernel::UTF8String header = loader->traceHeaderLine();
    stats.customHeader.assign(header.c_str(), size_t(header.length()));
    std::string text = set->demuxerType(relative) == kWebVTTDemuxer ? "caption url::="
                       : track == 0                                 ? "url::="
                                                                    : "rendition url::=";
    text += set->mediaUrl(relative);
    formatDownloadStats(&text, m_periodManager != nullptr ? m_periodManager->currentPeriodIndex() : 0, stats);
    m_relay.onDownloadComplete(text);
    stats.reset();
}

}  // namespace mediasdk
