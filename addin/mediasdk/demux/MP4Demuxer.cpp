#include "mediasdk/demux/MP4Demuxer.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MediaTime.h"
#include "mediasdk/demux/isobox/SampleFormats.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

using isobox::fourcc;

namespace {
constexpr int32_t kProbeBytes = 8;
constexpr int64_t kWholeFile = -1;
constexpr int64_t kNoLimit = -1;
constexpr int64_t kRangeFromHere = 1;
constexpr int64_t kRangeAfterResume = 0;

struct SampleType {
    int32_t mediaType = 0;
    int32_t kind = -1;  // -1: the record gives no sample
    int32_t audioCodec = 0;
    int32_t videoCodec = 0;
};

SampleType sampleTypeOf(int32_t recordKind, uint8_t syncFlags) {
    const int32_t frameKind = syncFlags != 0 ? kSampleKeyFrame : kSampleFrame;
    switch (recordKind) {
    case isobox::kMP4Amf0:
    case isobox::kMP4Amf3: return {kMediaData, kSampleScriptData, 0, 0};
    case isobox::kMP4AVC: return {kMediaVideo, frameKind, 0, kCodecH264};
    case isobox::kMP4AVCConfig: return {kMediaVideo, kSampleAVCConfig, 0, kCodecH264};
    case isobox::kMP4EndOfSequence: return {kMediaVideo, kSampleEndOfSequence, 0, kCodecH264};
    case isobox::kMP4HEVC: return {kMediaVideo, frameKind, 0, kCodecHEVC};
    case isobox::kMP4HEVCConfig: return {kMediaVideo, kSampleHEVCConfig, 0, kCodecHEVC};
    case isobox::kMP4MP3: return {kMediaAudio, kSampleAudioFrame, kCodecMP3, 0};
    case isobox::kMP4AACConfig: return {kMediaAudio, kSampleAudioConfig, kCodecAAC, 0};
    case isobox::kMP4AAC: return {kMediaAudio, kSampleAudioFrame, kCodecAAC, 0};
    case isobox::kMP4AC3: return {kMediaAudio, kSampleAudioFrame, kCodecAC3, 0};
    case isobox::kMP4EAC3: return {kMediaAudio, kSampleAudioFrame, kCodecEAC3, 0};
    case isobox::kMP4DTSC: return {kMediaAudio, kSampleAudioFrame, kCodecDTSC, 0};
    case isobox::kMP4DTSE: return {kMediaAudio, kSampleAudioFrame, kCodecDTSE, 0};
    case isobox::kMP4DTSH: return {kMediaAudio, kSampleAudioFrame, kCodecDTSH, 0};
    case isobox::kMP4DTSL: return {kMediaAudio, kSampleAudioFrame, kCodecDTSL, 0};
    default: return {};
    }
}

int32_t audioCodecOfTrack(int32_t codecId) {
    switch (codecId) {
    case isobox::kMP4MP3: return kCodecMP3;
    case isobox::kMP4AACConfig:
    case isobox::kMP4AAC: return kCodecAAC;
    case isobox::kMP4AC3: return kCodecAC3;
    case isobox::kMP4EAC3: return kCodecEAC3;
    case isobox::kMP4DTSC: return kCodecDTSC;
    case isobox::kMP4DTSE: return kCodecDTSE;
    case isobox::kMP4DTSH: return kCodecDTSH;
    case isobox::kMP4DTSL: return kCodecDTSL;
    default: return 0;
    }
}

int32_t videoCodecOfTrack(int32_t codecId) {
    if (codecId >= isobox::kMP4AVC && codecId <= isobox::kMP4EndOfSequence) return kCodecH264;
    if (codecId >= isobox::kMP4HEVC && codecId <= 10) return kCodecHEVC;
    return 0;
}

bool isVideoFrame(int32_t kind) { return kind == isobox::kMP4AVC || kind == isobox::kMP4HEVC; }
// Audio frames for the end of a segment window.
bool isAudioFrame(int32_t kind) {
    return kind == isobox::kMP4MP3 || kind == isobox::kMP4AAC || (kind >= isobox::kMP4AC3 && kind <= isobox::kMP4DTSE);
}
int64_t addSaturating(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Runs a callback without the demuxer's lock, which the caller holds once.
template <typename F>
void unlocked(kernel::Mutex& lock, F&& f) {
    lock.unlock();
    f();
    lock.lock();
}
}  // namespace

MP4Demuxer::MP4Demuxer() {
    m_seiForwarder.init(nullptr);
    kernel::Thread::create(&m_thread);
}

MP4Demuxer::~MP4Demuxer() {
    reset();
    kernel::Thread::destroy(&m_thread);
}

DemuxPositionListener* MP4Demuxer::listener() const { return dynamic_cast<DemuxPositionListener*>(receiver()); }

bool MP4Demuxer::link(PinDownstream* target) {
    kernel::MutexLocker hold(&m_lock);
    m_seiForwarder.init(engine());
    m_seiForwarder.setSink(dynamic_cast<DemuxReceiver*>(target));
    return ElementaryStreamDemuxer::link(target);
}

// ---- thread

void MP4Demuxer::threadMain(kernel::Thread*, void* self) { static_cast<MP4Demuxer*>(self)->runThread(); }

void MP4Demuxer::startThread() {
    joinThread();
    m_threadEnded = false;
    if (kernel::Thread::start(&m_thread, "ParseThread", &MP4Demuxer::threadMain, this)) {
        m_threadStarted = true;
    } else {
        m_threadEnded = true;
        m_progressEvent.set();
    }
}

void MP4Demuxer::joinThread() {
    if (kernel::Thread::current() != &m_thread && m_threadStarted.exchange(false))
        kernel::Thread::join(&m_thread, kernel::kWaitForever);
}

void MP4Demuxer::abortThread() {
    m_abortRequested = true;
    m_wakeEvent.set();
    m_headerEvent.set();
    m_progressEvent.set();
    joinThread();
}

void MP4Demuxer::clearRunState() {
    m_mode = kModePause;
    m_pauseAtFragmentEnd = false;
    m_configPending = false;
    m_parseUntil = m_segmentEnd = INT64_MAX;
    m_lastTime = m_segmentStart = 0;
    m_haveTrackInfo = false;
    m_trackInfo.clear();
}

void MP4Demuxer::runThread() {
    while (!m_abortRequested) {
        const int32_t state = m_state;
        if (state == kProbe) {
            probeStep();
        } else if (state == kReadHeader) {
            readHeaderStep();
        } else if (state == kRunning) {
            m_lock.lock();
            if (m_mode == kModePause) {
                m_lock.unlock();
                m_wakeEvent.wait(kernel::kWaitForever);
            } else {
                deliveryStep();
                m_lock.unlock();
            }
        } else {
            m_wakeEvent.wait(kernel::kWaitForever);
        }
        m_wakeEvent.reset();
    }
    m_threadEnded = true;
    // A parseFor still waiting must not wait for a thread that is gone.
    m_progressEvent.set();
}

void MP4Demuxer::failCompletion(int32_t code) {
    ParseCompletion* completion = nullptr;
    {
        kernel::MutexLocker hold(&m_lock);
        std::swap(completion, m_completion);
    }
    if (completion != nullptr) completion->failed(code);
}

void MP4Demuxer::probeStep() {
    uint8_t header[kProbeBytes];
    int32_t got = 0;
    bool known = false;
    {
        kernel::MutexLocker hold(&m_lock);
        if (m_parser == nullptr || m_stream == nullptr) {
            m_state = kProbeFailed;
        } else {
            m_parser->allowReadAhead(kProbeBytes);
            const bool read = m_parser->read(*m_stream, header, kProbeBytes, &got) && got == kProbeBytes;
            const uint32_t type = read ? be32(header + 4) : 0;
            if (type == fourcc("ftyp") || type == fourcc("moov") || type == fourcc("wide")) {
                m_parser->reset();
                known = true;
            } else if (type == fourcc("moof") || type == fourcc("styp") || type == fourcc("sidx")) {
                known = true;  // a further fragment of the movie already read, or its index
            }
            if (known && m_parser->seek(*m_stream, 0)) {
                m_timeFloor = 0;
                m_state = kReadHeader;
                return;
            }
            m_state = kProbeFailed;
        }
    }
    const uint32_t status = m_parser != nullptr ? m_parser->lastStatus() : 0;
    if (m_parser != nullptr) m_parser->discardBuffer();
    failCompletion(status != 0 ? int32_t(status) : kDemuxParseError);
    m_headerEvent.set();
    m_progressEvent.set();
}

void MP4Demuxer::readHeaderStep() {
    bool ok = false;
    {
        kernel::MutexLocker hold(&m_lock);
        isobox::MP4BoxParser& parser = *m_parser;
        if (parser.fragmented && parser.segmentReferenceCount == 0) {
            ok = parser.parse(*m_stream, &m_abortRequested, kNoLimit, kRangeFromHere);
        } else {
            ok = parser.parse(*m_stream, &m_abortRequested, kNoLimit, kWholeFile);
            // A fragmented file's movie box names no samples: its first fragment is read now, from
            // where the whole-file pass stopped.
            if (ok && parser.fragmented) parser.parse(*m_stream, &m_abortRequested, kNoLimit, kRangeFromHere);
            // A whole movie whose tables give no sample of a track it plays (tables overwritten,
            // a track's boxes lost) has nothing to play: a damaged file, not an empty playback.
            if (ok && !parser.fragmented && parser.totalSamples == 0) ok = false;
        }
        if (ok) m_state = kRunning;
    }
    if (!ok) {
        m_state = kHeaderFailed;
        failCompletion(kDemuxParseError);
        m_headerEvent.set();
        m_progressEvent.set();
        return;
    }
    demux::StreamFormat format;
    const bool first = !m_haveTrackInfo;
    if (first) {
        m_trackInfo = {{true, "Main Audio", "unknown", false, false, false},
                       {false, "Main Video", "unknown", false, false, false}};
        m_haveTrackInfo = true;
        getStreamFormat(&format);
    }
    if (first && listener() != nullptr) listener()->tracksFound(format, m_trackInfo);
    ParseCompletion* completion = nullptr;
    {
        kernel::MutexLocker hold(&m_lock);
        loadRecords();
        std::swap(completion, m_completion);
    }
    if (completion != nullptr) completion->done();
    m_headerEvent.set();
}

// ---- records

void MP4Demuxer::dropRecords() {
    m_descriptors.clear();
    m_audioConfigIndices.clear();
    m_videoConfigIndices.clear();
    m_seekPoints.clear();
    m_nextDescriptor = 0;
}

void MP4Demuxer::loadRecords() {
    dropRecords();
    const int64_t room = std::max<int64_t>(0, m_parser->totalSamples);
    m_descriptors.reserve(size_t(room));
    int64_t earliest = INT64_MAX;
    int64_t latest = INT64_MIN;
    isobox::SampleInfo info;
    while (int64_t(m_descriptors.size()) < room && m_parser->nextSample(&info)) {
        SampleDescriptor d;
        d.decodeTime = info.decodeTime;
        d.presentationTime = isobox::addWrapping(info.decodeTime, info.compositionOffset);
        d.fileOffset = info.offset;
        d.size = info.size;
        d.kind = info.kind;
        d.syncFlags = info.syncFlags & 3;
        if (info.configData != nullptr) d.configBytes = *info.configData;
        if (!applyEdit(info, &d)) continue;
        const int32_t index = int32_t(m_descriptors.size());
        if (d.kind == isobox::kMP4AVCConfig || d.kind == isobox::kMP4HEVCConfig) m_videoConfigIndices.push_back(index);
        if (d.kind == isobox::kMP4AACConfig) m_audioConfigIndices.push_back(index);
        earliest = std::min(earliest, d.presentationTime);
        latest = std::max(latest, d.presentationTime);
        m_descriptors.push_back(std::move(d));
    }
    if (m_descriptors.empty()) {
        m_segmentStart = m_segmentEnd = 0;
    } else {
        m_segmentStart = std::min(earliest, latest);
        m_segmentEnd = latest;
    }
    reportOversized();
}

// The track's edit list as ffmpeg applies it: times move so that the edit's first media time is
// presented at its empty edits' length, and a frame presented before the edit or after its end is
// not played: a picture is decoded only (later frames may refer to it), sound is dropped unless
// it reaches into the edit.
bool MP4Demuxer::applyEdit(const isobox::SampleInfo& info, SampleDescriptor* d) const {
    const isobox::MP4BoxParser& p = *m_parser;
    // A fragmented file's edit is the manifest's to apply: its segments' times already follow it.
    if (p.fragmented || info.trackIndex >= p.trackCount) return true;
    const isobox::MP4Track& t = p.tracks[info.trackIndex];
    if (!t.hasEdit) return true;
    const int64_t delay = isobox::ticksToNs(double(t.editDelay), p.movieTimescale);
    const int64_t shift = isobox::ticksToNs(double(t.editMediaTime), t.timescale) - delay;
    d->decodeTime = isobox::addWrapping(d->decodeTime, -shift);
    d->presentationTime = isobox::addWrapping(d->presentationTime, -shift);
    if (!d->configBytes.empty()) return true;
    const int64_t length = isobox::ticksToNs(double(t.editDuration), p.movieTimescale);
    const bool audio = isAudioFrame(d->kind);
    // Sound that starts before the edit but reaches into it plays from there.
    const int64_t reach = audio ? isobox::addWrapping(d->presentationTime, info.duration) : d->presentationTime;
    const bool before = audio ? reach <= delay : reach < delay;
    const bool outside = before || (t.editDuration > 0 && d->presentationTime - delay >= length);
    if (!outside) return true;
    if (isVideoFrame(d->kind)) d->decodeOnly = true;
    return !audio;
}

void MP4Demuxer::reportOversized() {
    // Called with the lock held once.
    const uint32_t now = m_parser->oversizedSamples;
    if (now <= m_oversizedReported) {
        m_oversizedReported = now;
        return;
    }
    const uint32_t fresh = now - m_oversizedReported;
    m_oversizedReported = now;
    unlocked(m_lock, [&] {
        for (uint32_t i = 0; i < fresh; ++i) reportError(kDemuxParseError);
    });
}

void MP4Demuxer::endDelivery(bool signalEnd) {
    m_mode = kModePause;
    m_state = kEnded;
    if (signalEnd) unlocked(m_lock, [&] { endOfOutput(); });
    m_progressEvent.set();
}

bool MP4Demuxer::deliverRecord(int32_t index) {
    const SampleDescriptor& d = m_descriptors[size_t(index)];
    const SampleType type = sampleTypeOf(d.kind, d.syncFlags);
    if (type.kind < 0) return true;
    // A frame that is decoded only keeps its own time: the floor would give it a shown one's.
    const int64_t time = d.decodeOnly ? d.presentationTime : std::max(d.presentationTime, m_timeFloor);
    MediaSample* sample = nullptr;
    if (!d.configBytes.empty()) {
        sample = makeSample(type.mediaType, type.kind, time, d.configBytes.data(), int32_t(d.configBytes.size()));
    } else if (d.size > 0) {
        sample = allocateSample(type.mediaType, type.kind, time, d.size);
        int32_t got = 0;
        if (sample != nullptr && !(d.fileOffset >= 0 && m_parser->seek(*m_stream, d.fileOffset) &&
                                   m_parser->read(*m_stream, sample->data, d.size, &got) && got == d.size)) {
            sample->release();
            sample = nullptr;
        }
    } else {
        sample = new MediaSample(type.mediaType, type.kind, time);
    }
    if (sample == nullptr) {
        // A sample the tables place beyond the end of the data: the file was cut short.
        if (!m_abortRequested) unlocked(m_lock, [&] { reportError(kDemuxParseError); });
        endDelivery(false);
        return false;
    }
    sample->audioCodec = type.audioCodec;
    sample->videoCodec = type.videoCodec;
    sample->flags = d.decodeOnly ? kSampleFlagDecodeOnly : 0;
    if (receiver() == nullptr) {
        sample->release();
        return true;
    }
    const bool h264 = d.kind == isobox::kMP4AVC || d.kind == isobox::kMP4AVCConfig;
    unlocked(m_lock, [&] {
        if (h264) m_seiForwarder.onSample(sample);
        deliver(sample);
    });
    m_lastTime = time;
    return true;
}

void MP4Demuxer::deliveryStep() {
    if (m_state == kEnded) return;
    if (m_parser == nullptr || m_stream == nullptr) {
        endDelivery(true);
        return;
    }
    const int32_t count = int32_t(m_descriptors.size());
    if (m_configPending) {
        m_configPending = false;
        auto lastBefore = [&](const std::vector<int32_t>& indices) {
            int32_t found = -1;
            for (int32_t i : indices)
                if (i < m_nextDescriptor) found = i;
            return found;
        };
        const int32_t audio = lastBefore(m_audioConfigIndices);
        const int32_t video = lastBefore(m_videoConfigIndices);
        if (audio >= 0 && !deliverRecord(audio)) return;
        if (video >= 0) deliverRecord(video);
        return;
    }
    if (m_nextDescriptor < count) {
        const int32_t delivered = m_nextDescriptor++;
        if (!deliverRecord(delivered)) return;
        if (m_nextDescriptor < count) {
            if (m_lastTime > m_segmentEnd) {
                bool audio = false, video = false, end = true;
                for (int32_t j = delivered; j < count; ++j) {
                    const SampleDescriptor& d = m_descriptors[size_t(j)];
                    if (d.presentationTime < m_segmentEnd) {
                        end = false;
                        break;
                    }
                    audio = audio || isAudioFrame(d.kind);
                    video = video || isVideoFrame(d.kind);
                    if (audio && video) break;
                }
                if (end) endDelivery(true);
            } else if (m_lastTime > m_parseUntil) {
                m_mode = kModePause;
                m_progressEvent.set();
            }
            return;
        }
    }
    if (fragmented()) {
        if (m_pauseAtFragmentEnd) m_mode = kModePause;
        const int64_t resume = m_parser->resumePosition;
        int64_t before = -1, after = -1;
        m_parser->tell(*m_stream, &before);
        const bool ok = m_parser->seek(*m_stream, resume) &&
                        m_parser->parse(*m_stream, &m_abortRequested, kNoLimit, kRangeAfterResume) &&
                        !m_stream->failed();
        m_parser->tell(*m_stream, &after);
        // A pass that read nothing new means the input has ended.
        if (ok && after > resume) {
            loadRecords();
            if (receiver() != nullptr && m_parser->isSegmentReferenceOffset(resume)) {
                if (DemuxPositionListener* l = listener()) unlocked(m_lock, [&] { l->holdTrack(resume); });
                m_mode = kModePause;
            }
            m_progressEvent.set();
            return;
        }
    }
    endDelivery(true);
}

// ---- operations

void MP4Demuxer::parseHeader(ParseCompletion* completion) {
    if (source() == nullptr) {
        if (completion != nullptr) completion->failed(kDemuxNoStreamFormat);
        return;
    }
    bool further = false;
    {
        kernel::MutexLocker hold(&m_lock);
        if (m_parser != nullptr && fragmented()) {
            further = true;
            m_stream = std::make_unique<PinByteStream>(source());
            m_parser->discardBuffer();
            dropRecords();
            m_completion = completion;
            m_state = kProbe;
            if (!m_threadEnded) {
                m_wakeEvent.set();
                return;
            }
        }
    }
    if (further) {
        // The thread had ended: it reads the further fragment afresh.
        m_abortRequested = false;
        m_progressEvent.reset();
        startThread();
        return;
    }
    // Start afresh; the input stays open.
    abortThread();
    kernel::MutexLocker hold(&m_lock);
    dropRecords();
    m_stream.reset();
    clearRunState();
    m_oversizedReported = 0;
    m_parser = std::make_unique<isobox::MP4BoxParser>(isobox::kAcceptAllAudio);
    m_stream = std::make_unique<PinByteStream>(source());
    m_state = kProbe;
    m_completion = completion;
    m_abortRequested = false;
    m_progressEvent.reset();
    startThread();
}

int32_t MP4Demuxer::getState() { return m_state; }

void MP4Demuxer::reset() {
    if (source() != nullptr) source()->stopSource();
    abortThread();
    kernel::MutexLocker hold(&m_lock);
    m_parser.reset();
    m_stream.reset();
    dropRecords();
    m_completion = nullptr;
    clearRunState();
    m_state = kCreated;
    m_progressEvent.reset();
}

void MP4Demuxer::stop() {
    if (source() != nullptr) source()->stopSource();
    abortThread();
    failCompletion(kDemuxSourceAborted);
}

int32_t MP4Demuxer::parseFor(int32_t, int64_t span) {
    m_lock.lock();
    if (m_parser == nullptr || m_abortRequested) {
        m_lock.unlock();
        return kDemuxParseError;
    }
    m_pauseAtFragmentEnd = true;
    if (span == INT64_MAX) {
        m_parseUntil = INT64_MAX;
    } else {
        m_lastTime = std::max(m_lastTime, m_segmentStart);
        m_parseUntil = addSaturating(m_lastTime, span);
    }
    m_parseUntil = std::min(m_parseUntil, m_segmentEnd);
    const int32_t state = m_state;
    if (state == kEnded) {
        m_lock.unlock();
        endOfOutput();
        m_progressEvent.reset();
        return kDemuxEndOfData;
    }
    if (state == kHeaderFailed || state == kProbeFailed) {
        m_lock.unlock();
        return kDemuxParseError;
    }
    m_mode = kModeRun;
    m_progressEvent.reset();
    m_wakeEvent.set();
    m_lock.unlock();
    // A receiver calling back from the parse thread cannot wait for that thread.
    if (kernel::Thread::current() != &m_thread) m_progressEvent.wait(kernel::kWaitForever);
    return kDemuxOk;
}

bool MP4Demuxer::needsHeader() {
    kernel::MutexLocker hold(&m_lock);
    if (m_parser == nullptr || m_parser->stopped) return true;
    if (m_state == kRunning || m_state == kEnded) return false;
    return m_parser->segmentReferenceCount == 0;
}

void MP4Demuxer::setMode(int32_t mode) {
    kernel::MutexLocker hold(&m_lock);
    m_mode = mode;
    m_wakeEvent.set();
}

int32_t MP4Demuxer::getStreamFormat(demux::StreamFormat* out) {
    kernel::MutexLocker hold(&m_lock);
    const int32_t state = m_state;
    if (m_parser == nullptr || state < kRunning || state > kEnded) return kDemuxNoStreamFormat;
    *out = demux::StreamFormat();
    const isobox::MP4BoxParser& p = *m_parser;
    auto trackCodec = [](const isobox::MP4Track& t) {
        if (t.codecId != 0) return t.codecId;
        return t.sampleEntryCount > 0 && !t.sampleEntries.empty() ? isobox::codecIdForFormat(t.sampleEntries[0].format)
                                                                  : 0;
    };
    out->audioCodec = kNoCodec;
    if (p.audioTrack >= 0 && p.audioTrack < p.trackCount) {
        const isobox::MP4Track& t = p.tracks[size_t(p.audioTrack)];
        out->audioCodec = audioCodecOfTrack(trackCodec(t));
        if (!t.sampleEntries.empty()) {
            const isobox::MP4SampleEntry& e = t.sampleEntries[0];
            out->sampleRate = int32_t(e.sampleRate);
            out->channels = uint8_t(e.channelCount);
            out->bytesPerSample = uint8_t(e.sampleSize / 8);
        }
        out->audioTrack = const_cast<isobox::MP4Track*>(&t);
    }
    out->videoCodec = kNoCodec;
    if (p.videoTrack >= 0 && p.videoTrack < p.trackCount) {
        const isobox::MP4Track& t = p.tracks[size_t(p.videoTrack)];
        out->videoCodec = videoCodecOfTrack(trackCodec(t));
        out->width = t.displayWidth;
        out->height = t.displayHeight;
        out->videoTrack = const_cast<isobox::MP4Track*>(&t);
    }
    return kDemuxOk;
}

void MP4Demuxer::setPeer(MediaPinPeer* peer) {
    if (static_cast<MediaPinPeer*>(source()) == peer && peer != nullptr) return;
    if (!m_abortRequested) {
        m_abortRequested = true;
        m_wakeEvent.set();
        m_headerEvent.set();
    }
    joinThread();
    {
        kernel::MutexLocker hold(&m_lock);
        m_stream.reset();
        if (fragmented()) {
            m_parser->dropSegmentIndex();
            dropRecords();
        }
    }
    ElementaryStreamDemuxer::setPeer(peer);
    kernel::MutexLocker hold(&m_lock);
    m_segmentStart = 0;
    m_segmentEnd = INT64_MAX;
}

bool MP4Demuxer::receiveData(const uint8_t* bytes, int32_t length) {
    // Reached from within a read of the stream, by the thread or an operation holding the lock.
    if (m_stream == nullptr) return false;
    m_stream->receiveData(bytes, length);
    return true;
}

void MP4Demuxer::setSegment(int64_t startTime, int64_t duration) {
    kernel::MutexLocker hold(&m_lock);
    if (m_parser == nullptr || !fragmented()) {
        m_segmentStart = startTime;
        m_segmentEnd = addSaturating(startTime, duration);
    } else if (!m_parser->segmentAnchored) {
        m_parser->dropSegmentIndex();
    }
}

}  // namespace mediasdk
