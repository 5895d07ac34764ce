#include <algorithm>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"
#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

constexpr int32_t kSwitchReasonUnsupportedConfig = 3;

}  // namespace

void HTTPStreamer::rejectVideoConfig(MediaSample* sample) {
    bool lowest = false;
    {
        kernel::MutexLocker lock(&m_stateLock);
        lowest = m_abr->currentIndex() <= 0;
        m_abr->markFailedFromCurrent();
        m_cycle.requestProfileSwitch();
        m_cycle.clearSteps();
        m_cycle.setBitrateCheck(true);
        m_cycle.setSwitchReason(kSwitchReasonUnsupportedConfig);
        sample->release();
        m_cycle.requestFlush(PassCycle::kFlushAbort);
        // The caption files were opened for the profile that is being dropped.
        m_captionCache.clear();
        for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i)
            if (m_tracks.trackDemuxers[i] != nullptr) m_tracks.trackDemuxers[i]->stop();
        if (lowest) m_state = kStreamerStopped;
    }
    if (lowest) {
        const std::string detail = m_periodManager != nullptr ? m_periodManager->errorDetail() : std::string();
        m_relay.onStatus(kVideoProfileNotSupported, &detail, 1);
        endSinkOutput(kVideoProfileNotSupported);
    }
}

void HTTPStreamer::deliver(MediaSample* sample, int32_t) {
    if (sample == nullptr) return;
    if (m_tracks.currentTrack < m_tracks.trackDemuxers.count()) {
        ElementaryStreamDemuxer* from = m_tracks.trackDemuxers[m_tracks.currentTrack];
        // A segment's demuxer may be the hub that picks one by the segment's first bytes.
        if (auto* hub = dynamic_cast<FormatDetectDemuxer*>(from); hub != nullptr) from = hub->selected();
        if (dynamic_cast<M2TSDemuxer*>(from) != nullptr || dynamic_cast<PackedAudioDemuxer*>(from) != nullptr)
            sample->time = m_tsTimes.take(sample->time);
    }
    if (m_cycle.activeBatch() != nullptr && m_tracks.currentTrack < m_tracks.downloadStats.count()) {
        DownloadStats& stats = m_tracks.downloadStats[m_tracks.currentTrack];
        stats.firstSampleTime = std::min(stats.firstSampleTime, sample->time);
        stats.lastSampleTime = std::max(stats.lastSampleTime, sample->time);
    }
    const bool audio = sample->mediaType == kMediaAudio;
    const bool video = sample->mediaType == kMediaVideo;
    if ((audio && m_tracks.trackContent == kContentNoAudio) || (video && m_tracks.trackContent == kContentNoVideo)) {
        sample->release();
        return;
    }
    if (video && (sample->kind == kSampleAVCConfig || sample->kind == kSampleHEVCConfig)) {
        const StreamFormat format{sample->kind == kSampleAVCConfig ? kCodecH264 : kCodecHEVC, sample->data,
                                  sample->size};
        if (!m_engineRef->isVideoConfigSupported(&format) && state() != kStreamerStopped) {
            rejectVideoConfig(sample);
            return;
        }
    }
    if (m_spliceCut.reached(video, audio, sample->time, m_tracks.trackContent)) {
        m_cycle.requestFlush(PassCycle::kFlushKeep);
        if (m_tracks.currentTrack < m_tracks.trackDemuxers.count() &&
            m_tracks.trackDemuxers[m_tracks.currentTrack] != nullptr)
            m_tracks.trackDemuxers[m_tracks.currentTrack]->stop();
        sample->release();
        return;
    }
    // The timeline's pending end reads an audio-only profile's samples by their video codec.
    if (audio)
        if (const StreamProfile* profile = currentProfile(); profile != nullptr && profile->audioOnly != 0)
            sample->videoCodec = kNoCodec;
    sample->time -= m_tracks.segmentTimeOffset;
    if (m_cycle.activeBatch() == nullptr) {
        sample->release();
        return;
    }
    const int64_t time = sample->time;
    if (sample->mediaType == kMediaData && sample->kind == kSampleCaption) {
        (void)m_cycle.activeBatch()->insertOtherByTime(sample);
        return;
    }
    if (m_cycle.activeBatch()->append(sample) && m_tracks.currentTrack < m_tracks.downloadedUntil.count())
        m_tracks.downloadedUntil[m_tracks.currentTrack] = time;
}

demux::StreamFormat HTTPStreamer::collectStreamFormat() {
    demux::StreamFormat format{};
    format.audioCodec = format.videoCodec = 0;
    format.sampleRate = 0;
    format.channels = format.bytesPerSample = 0;
    bool first = true;
    for (uint32_t i = 0; i < m_tracks.trackDemuxers.count(); ++i) {
        if (m_tracks.trackDemuxers[i] == nullptr) continue;
        demux::StreamFormat more{};
        if (m_tracks.trackDemuxers[i]->getStreamFormat(&more) != kDemuxOk) continue;
        if (first) {
            format = more;
            first = false;
            continue;
        }
        if (more.videoCodec >= 2) {
            format.videoCodec = more.videoCodec;
            format.width = more.width;
            format.height = more.height;
        }
        if (more.audioCodec >= 2) {
            format.audioCodec = more.audioCodec;
            format.sampleRate = more.sampleRate;
            format.channels = more.channels;
            format.bytesPerSample = more.bytesPerSample;
        }
    }
    // A track whose audio is dropped sends video only: the sink must not wait for audio.
    if (m_tracks.trackContent == kContentNoAudio) format.audioCodec = 0;
    if (state() == kStreamerTrickPlay) {
        if (m_streamFormat.audioCodec >= 2) {
            format.audioCodec = m_streamFormat.audioCodec;
            format.sampleRate = m_streamFormat.sampleRate;
            format.channels = m_streamFormat.channels;
            format.bytesPerSample = m_streamFormat.bytesPerSample;
        } else {
            format.audioCodec = kCodecAAC;
            format.channels = 2;
            format.sampleRate = 22050;
        }
    }
    return format;
}

}  // namespace mediasdk
