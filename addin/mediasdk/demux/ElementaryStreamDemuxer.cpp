#include "mediasdk/demux/ElementaryStreamDemuxer.h"

#include <cstring>
#include <vector>

#include "mediasdk/demux/AudioFrameHeaders.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {
constexpr int32_t kAdtsScanMinimum = 10;
constexpr int32_t kAc3ScanMinimum = 7;
constexpr int32_t kId3HeaderSize = 10;
constexpr int64_t kNoTime = INT64_MAX;

bool beginsWithId3(const uint8_t* p, int32_t n) { return n >= 3 && p[0] == 'I' && p[1] == 'D' && p[2] == '3'; }

// Running times stop at the largest value rather than wrap.
void advance(int64_t& time, int64_t step) { time = time > INT64_MAX - step ? INT64_MAX : time + step; }
}  // namespace

ElementaryStreamDemuxer::ElementaryStreamDemuxer() = default;

ElementaryStreamDemuxer::~ElementaryStreamDemuxer() { dropPendingMetadata(); }

void ElementaryStreamDemuxer::resetBase() {
    m_audioAccumulator.clear();
    m_audioAccumulator.time = 0;
    m_stopRequested = false;
    m_format = demux::StreamFormat();
    m_id3Accumulator.time = 0;
    m_windowStart = -1;
    m_packedTime = 0;
    m_lastFrameTime = 0;
    m_lastFrameDuration = 0;
}

void ElementaryStreamDemuxer::reset() { resetBase(); }

void ElementaryStreamDemuxer::flush(bool) {
    resetBase();
    dropPendingMetadata();
    m_aacConfig[0] = m_aacConfig[1] = 0;
}

void ElementaryStreamDemuxer::stop() {
    m_stopRequested = true;
    if (m_source != nullptr) m_source->stopSource();
}

bool ElementaryStreamDemuxer::link(PinDownstream* target) {
    m_receiver = dynamic_cast<DemuxReceiver*>(target);
    return MediaPin::link(target);
}

void ElementaryStreamDemuxer::setPeer(MediaPinPeer* peer) {
    m_source = dynamic_cast<UpstreamSource*>(peer);
    MediaPin::setPeer(peer);
}

MediaSample* ElementaryStreamDemuxer::allocateSample(int32_t mediaType, int32_t kind, int64_t time, int32_t n) {
    // Pictures get zero bytes behind them, so that a video decoder may read them where they lie.
    const int32_t padding = mediaType == kMediaVideo && n > 0 && n <= ByteAccumulator::kLimit ? kVideoPadding : 0;
    const int32_t length = n + padding;
    MediaBuffer* buffer = engine() != nullptr ? engine()->bufferPool()->acquire(length) : MediaBuffer::create(length);
    if (buffer == nullptr) return nullptr;
    if (padding > 0) std::memset(buffer->data() + n, 0, size_t(padding));
    buffer->setLength(n);
    return MediaSample::create(mediaType, kind, time, buffer);
}

MediaSample* ElementaryStreamDemuxer::makeSample(int32_t mediaType, int32_t kind, int64_t time, const uint8_t* bytes,
                                                 int32_t n) {
    MediaSample* sample = allocateSample(mediaType, kind, time, n);
    if (sample != nullptr && n > 0) std::memcpy(sample->data, bytes, size_t(n));
    return sample;
}

void ElementaryStreamDemuxer::deliver(MediaSample* sample) {
    if (sample == nullptr) return;
    if (m_receiver != nullptr) {
        m_receiver->deliver(sample, 0);
    } else {
        sample->release();
    }
}

void ElementaryStreamDemuxer::reportError(int32_t code) {
    if (m_receiver != nullptr) m_receiver->reportError(code);
}

void ElementaryStreamDemuxer::endOfOutput() {
    if (m_receiver != nullptr) m_receiver->endOfOutput(0);
}

void ElementaryStreamDemuxer::emitAacFrame(const AdtsFrame& frame) {
    if (m_stopRequested) return;
    const uint32_t objectType = uint32_t(frame.profile + 1) & 0x1F;
    const uint32_t index = uint32_t(frame.frequencyIndex) & 0xF;
    const uint32_t channels = uint32_t(frame.channelConfiguration) & 0xF;
    m_aacConfig[0] = uint8_t(objectType << 3 | index >> 1);
    m_aacConfig[1] = uint8_t((index & 1) << 7 | channels << 3);
    MediaSample* config = makeSample(kMediaAudio, kSampleAudioConfig, frame.time, m_aacConfig, 2);
    if (config != nullptr) config->audioCodec = kCodecAAC;
    deliver(config);
    MediaSample* sample = makeSample(kMediaAudio, kSampleAudioFrame, frame.time, frame.payload, frame.payloadLength);
    if (sample != nullptr) sample->audioCodec = kCodecAAC;
    deliver(sample);
}

void ElementaryStreamDemuxer::emitAudioFrame(const Ac3Frame& frame, int32_t codec) {
    MediaSample* sample = makeSample(kMediaAudio, kSampleAudioFrame, frame.time, frame.payload, frame.length);
    if (sample != nullptr) sample->audioCodec = codec;
    deliver(sample);
}

bool ElementaryStreamDemuxer::appendAudio(int64_t& time, const uint8_t* bytes, int32_t n, bool unknownTimeIsZero) {
    ByteAccumulator& acc = m_audioAccumulator;
    if (acc.used() > 0) {
        time = acc.time;
    } else if (unknownTimeIsZero && time == kNoTime) {
        time = 0;
    }
    if (acc.append(bytes, n)) return true;
    // Nothing sane grows an audio backlog that far: start again from these bytes.
    acc.clear();
    return acc.append(bytes, n);
}

void ElementaryStreamDemuxer::parseAdts(int64_t& time, const uint8_t* bytes, int32_t n) {
    ByteAccumulator& acc = m_audioAccumulator;
    if (!appendAudio(time, bytes, n, false)) return;
    int32_t at = 0;
    const int32_t used = acc.used();
    while (used - at >= kAdtsScanMinimum) {
        const uint8_t* p = acc.data() + at;
        const int32_t left = used - at;
        if (beginsWithId3(p, left) && (p[3] == 3 || p[3] == 4)) {
            const int64_t tag = kId3HeaderSize + int64_t(syncsafe28(p + 6));
            if (tag <= left) {
                handleId3(time, p, int32_t(tag), true);
                at += int32_t(tag);
            } else {
                at += 3;
            }
            continue;
        }
        if (p[0] == 0xFF && p[1] >= 0xF0) {
            if (m_stopRequested) break;
            AdtsHeader h;
            const int32_t headerNeed = adtsHeaderNeed(p);
            if (left < headerNeed) break;
            readAdtsHeader(p, &h);
            const int32_t frameLength = h.frameLength;
            const int32_t blocks = h.rawDataBlocks + 1;
            const bool split = blocks > 1 && !h.protectionAbsent;
            const int32_t payloadLength = frameLength - h.headerLength;
            if (payloadLength <= 0) {
                at += 1;
                continue;
            }
            if (frameLength > left) {
                m_lastFrameTime = time;
                break;
            }
            m_format.channels = uint8_t(h.channelConfiguration);
            const int32_t rate = adtsSampleRate(h.frequencyIndex);
            m_format.sampleRate = rate;
            const int64_t step = rate > 0 ? int64_t(uint64_t(1024) * 1000000000ull / uint64_t(rate)) : 0;
            AdtsFrame frame{time,         h.profile, h.frequencyIndex, h.channelConfiguration, p + h.headerLength,
                            payloadLength};
            if (!split) {
                emitAacFrame(frame);
                m_lastFrameTime = time;
                advance(time, step);
            } else {
                // Each raw data block ends with its own CRC, which the decoder does not want.
                int32_t starts[5];
                if (!adtsBlockStarts(p, h, starts)) {
                    at += 1;
                    continue;
                }
                for (int32_t b = 0; b < blocks; ++b) {
                    const int32_t begin = starts[b];
                    const int32_t end = (b + 1 < blocks ? starts[b + 1] : frameLength) - 2;
                    frame.time = time;
                    frame.payload = p + begin;
                    frame.payloadLength = end - begin;
                    emitAacFrame(frame);
                    m_lastFrameTime = time;
                    advance(time, step);
                }
            }
            m_lastFrameDuration = step;
            at += frameLength;
            continue;
        }
        at += 1;
    }
    acc.dropHead(at);
    acc.time = time;
}

void ElementaryStreamDemuxer::parseAc3(int64_t& time, const uint8_t* bytes, int32_t n) {
    ByteAccumulator& acc = m_audioAccumulator;
    if (!appendAudio(time, bytes, n, true)) return;
    const int32_t used = acc.used();
    int32_t at = 0;
    while (used >= kAc3ScanMinimum) {
        int32_t sync = findAc3Sync(acc.data(), at, used);
        if (sync < 0) {
            at = used >= 2 ? used - 2 : 0;
            break;
        }
        at = sync;
        if (used - at < kAc3ScanMinimum) break;
        const uint8_t* p = acc.data() + at;
        const int32_t fscod = p[4] >> 6;
        const int32_t size = ac3FrameBytes(p[4] & 0x3F, fscod);
        if (size <= 0) {
            // A reserved rate or size code is no frame: look for the next sync word.
            at += 1;
            continue;
        }
        if (size > used - at) break;
        if (fscod < 3) m_format.sampleRate = ac3SampleRate(fscod);
        m_format.channels = uint8_t(ac3Channels(p[6] >> 5));
        emitAudioFrame(Ac3Frame{time, p, size, fscod}, kCodecAC3);
        advance(time, ac3FrameDuration(fscod));
        at += size;
        if (used - at <= 6) break;
    }
    acc.dropHead(at);
    acc.time = time;
}

void ElementaryStreamDemuxer::parseEac3(int64_t& time, const uint8_t* bytes, int32_t n) {
    ByteAccumulator& acc = m_audioAccumulator;
    if (!appendAudio(time, bytes, n, true)) return;
    const int32_t used = acc.used();
    int32_t at = 0;
    if (used >= 4 && used >= eac3FrameBytes(acc.data())) {
        int32_t last = eac3FrameBytes(acc.data());
        while (used - at >= last) {
            const int32_t sync = findAc3Sync(acc.data(), at, used);
            if (sync < 0) {
                at = used >= 2 ? used - 2 : 0;
                break;
            }
            at = sync;
            if (used - at < 5) break;
            const uint8_t* p = acc.data() + at;
            const int32_t size = eac3FrameBytes(p);
            if (size > used - at) break;
            const int32_t fscod = p[4] >> 6;
            const int32_t rate = eac3SampleRate(p[4]);
            if (rate > 0) m_format.sampleRate = rate;
            emitAudioFrame(Ac3Frame{time, p, size, fscod}, kCodecEAC3);
            advance(time, ac3FrameDuration(fscod));
            at += size;
            last = size;
        }
    }
    acc.dropHead(at);
    acc.time = time;
}

void ElementaryStreamDemuxer::parseMpegAudio(int64_t& time, const uint8_t* bytes, int32_t n) {
    constexpr int32_t kHeaderBytes = 4;
    ByteAccumulator& acc = m_audioAccumulator;
    if (!appendAudio(time, bytes, n, true)) return;
    const int32_t used = acc.used();
    int32_t at = 0;
    while (used - at >= kHeaderBytes) {
        const uint8_t* p = acc.data() + at;
        const MpegAudioHeader h = readMpegAudioHeader(p);
        if (h.bytes < kHeaderBytes) {
            // Not a header (or free format, which has no length to cut by): look further.
            at += 1;
            continue;
        }
        if (h.bytes > used - at) break;
        m_format.sampleRate = h.sampleRate;
        m_format.channels = uint8_t(h.channels);
        emitAudioFrame(Ac3Frame{time, p, h.bytes, 0}, kCodecMP3);
        advance(time, int64_t(h.samples) * 1'000'000'000 / h.sampleRate);
        at += h.bytes;
    }
    acc.dropHead(at);
    acc.time = time;
}

int32_t ElementaryStreamDemuxer::handleId3(int64_t time, const uint8_t* bytes, int32_t n, bool immediate) {
    if (beginsWithId3(bytes, n)) {
        if (m_id3Accumulator.used() > 0) emitPartialId3(immediate);
        if (n < kId3HeaderSize) return 0;
        if (!isSyncsafe(bytes + 6)) {
            reportError(kDemuxParseError);
            return 0;
        }
        const int64_t tag = kId3HeaderSize + int64_t(syncsafe28(bytes + 6));
        if (tag <= n) {
            emitMetadata(time, bytes, n, immediate);
        } else {
            m_id3Expected = tag;
            if (!m_id3Accumulator.append(bytes, n)) m_id3Accumulator.clear();
            m_id3Accumulator.time = time;
        }
        return 1;
    }
    // A continuation: the held tag takes no more than its header announced.
    const int64_t room = m_id3Expected - m_id3Accumulator.used();
    const int32_t take = room < n ? int32_t(room > 0 ? room : 0) : n;
    if (!m_id3Accumulator.append(bytes, take)) m_id3Accumulator.clear();
    m_id3Accumulator.time = time;
    return 1;
}

void ElementaryStreamDemuxer::emitPartialId3(bool immediate) {
    if (m_id3Accumulator.used() == 0) return;
    emitMetadata(m_id3Accumulator.time, m_id3Accumulator.data(), m_id3Accumulator.used(), immediate);
    m_id3Accumulator.clear();
    m_id3Expected = 0;
}

void ElementaryStreamDemuxer::emitMetadata(int64_t time, const uint8_t* bytes, int32_t n, bool immediate) {
    MediaSample* sample = makeSample(kMediaData, kSampleID3Tag, time, bytes, n);
    if (sample == nullptr) return;
    if (immediate) {
        deliver(sample);
    } else if (!m_pendingMetadata.append(sample)) {
        sample->release();
    }
}

void ElementaryStreamDemuxer::deliverPendingMetadata() {
    // Delivery may re-enter and queue more; take the list first.
    std::vector<MediaSample*> taken(m_pendingMetadata.data(), m_pendingMetadata.data() + m_pendingMetadata.count());
    m_pendingMetadata.clear();
    for (MediaSample* sample : taken) deliver(sample);
}

void ElementaryStreamDemuxer::dropPendingMetadata() {
    for (uint32_t i = 0; i < m_pendingMetadata.count(); ++i) m_pendingMetadata[i]->release();
    m_pendingMetadata.clear();
}

}  // namespace mediasdk
