#include <algorithm>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

constexpr int32_t kContentAll = 0;
constexpr int32_t kContentNoVideo = 1;
constexpr int32_t kContentNoAudio = 3;
constexpr int32_t kSwitchReasonUnsupportedConfig = 3;

}  // namespace

void HTTPStreamer::rejectVideoConfig(MediaSample* sample) {
    bool lowest = false;
    {
        kernel::MutexLocker lock(&m_stateLock);
        lowest = m_abr->currentIndex() <= 0;
        m_abr->markFailedFromCurrent();
        profileSwitchPending = 1;
        nextAdvanceMask = 0;
        nextHoldMask = 0;
        abrCheckPending = 1;
        switchReason = kSwitchReasonUnsupportedConfig;
        sample->release();
        flushRequested = 1;
        for (uint32_t i = 0; i < trackDemuxers.count(); ++i)
            if (trackDemuxers[i] != nullptr) trackDemuxers[i]->stop();
        if (lowest) m_state = kStreamerStopped;
    }
    if (lowest) {
        const std::string detail = m_periodManager != nullptr ? m_periodManager->errorDetail() : std::string();
        m_relay.onStatus(kVideoProfileNotSupported, &detail, 1);
    }
}

void HTTPStreamer::deliver(MediaSample* sample, int32_t) {
    if (sample == nullptr) return;
    if (activeBatch != nullptr && currentTrack < downloadStats.count()) {
        DownloadStats& stats = downloadStats[currentTrack];
        stats.firstSampleTime = std::min(stats.firstSampleTime, sample->time);
        stats.lastSampleTime = std::max(stats.lastSampleTime, sample->time);
    }
    const bool audio = sample->mediaType == kMediaAudio;
    const bool video = sample->mediaType == kMediaVideo;
    if ((audio && trackContent == kContentNoAudio) || (video && trackContent == kContentNoVideo)) {
        sample->release();
        return;
    }
    if (video && (sample->kind == kSampleAVCConfig || sample->kind == kSampleHEVCConfig)) {
        const StreamFormat format{sample->kind == kSampleAVCConfig ? kCodecH264 : kCodecHEVC, sample->data,
                                  sample->size};
        if (!m_engineRef->isFormatPlayable(&format) && state() != kStreamerStopped) {
            rejectVideoConfig(sample);
            return;
        }
    }
    if (video && sample->time >= videoCutTime) videoCutReached = 1;
    if (audio && sample->time >= audioCutTime) audioCutReached = 1;
    const bool cut = (trackContent == kContentNoAudio && videoCutReached) ||
                     (trackContent == kContentNoVideo && audioCutReached) ||
                     (trackContent == kContentAll && videoCutReached && audioCutReached);
    if (cut) {
        flushRequested = 2;
        if (currentTrack < trackDemuxers.count() && trackDemuxers[currentTrack] != nullptr)
            trackDemuxers[currentTrack]->stop();
        sample->release();
        return;
    }
    sample->time -= segmentTimeOffset;
    if (activeBatch == nullptr) {
        sample->release();
        return;
    }
    const int64_t time = sample->time;
    if (sample->mediaType == kMediaData && sample->kind == kSampleCaption) {
        (void)activeBatch->insertOtherByTime(sample);
        return;
    }
    if (activeBatch->append(sample) && currentTrack < downloadedUntil.count()) downloadedUntil[currentTrack] = time;
}

demux::StreamFormat HTTPStreamer::collectStreamFormat() {
    demux::StreamFormat format{};
    format.audioCodec = format.videoCodec = 0;
    format.sampleRate = 0;
    format.channels = format.bytesPerSample = 0;
    bool first = true;
    for (uint32_t i = 0; i < trackDemuxers.count(); ++i) {
        if (trackDemuxers[i] == nullptr) continue;
        demux::StreamFormat more{};
        if (trackDemuxers[i]->getStreamFormat(&more) != kDemuxOk) continue;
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
    if (trackContent == kContentNoAudio) format.audioCodec = 0;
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
