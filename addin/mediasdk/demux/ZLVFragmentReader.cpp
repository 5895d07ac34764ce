#include "mediasdk/demux/ZLVFragmentReader.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {
constexpr int32_t kBoxHeaderSize = 8;
constexpr int32_t kLargeBoxHeaderSize = 16;
constexpr int32_t kFileHeaderSize = 9;
constexpr int32_t kTagHeaderSize = 11;
// DataOffset covers the 9 header bytes less the 4-byte previous-tag size that follows them.
constexpr uint32_t kDataOffsetBias = 5;

constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;
constexpr uint8_t kTagTypeMask = 0x3F;
constexpr int32_t kSoundFormatAAC = 10;
constexpr int32_t kVideoCodecAVC = 7;
constexpr int32_t kVideoCodecHEVC = 8;
constexpr int32_t kAudioSkip = 2;  // sound format byte, AAC packet type
constexpr int32_t kVideoSkip = 5;  // flags byte, packet type, 24-bit composition time

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int32_t be24(const uint8_t* p) { return int32_t(p[0]) << 16 | int32_t(p[1]) << 8 | p[2]; }
}  // namespace

bool ZLVFragmentReader::link(PinDownstream* target) {
    m_receiver = dynamic_cast<DemuxReceiver*>(target);
    return MediaPin::link(target);
}

void ZLVFragmentReader::setPeer(MediaPinPeer* peer) {
    m_source = dynamic_cast<ExactByteSource*>(peer);
    MediaPin::setPeer(peer);
}

int32_t ZLVFragmentReader::state() {
    kernel::MutexLocker hold(&m_lock);
    return m_state;
}

int32_t ZLVFragmentReader::requestCount() const {
    switch (m_state) {
    case kReadBoxSize:
    case kReadBoxType:
    case kReadPreviousTagSize: return 4;
    case kReadLargeSize: return 8;
    case kSkipBox: return int32_t(std::min<uint32_t>(m_boxSize, kSkipPiece));
    case kSkipLargeBox: return int32_t(std::min<int64_t>(m_largeSize, kSkipPiece));
    case kReadFileHeader: return kFileHeaderSize;
    case kSkipToFirstTag: return std::min(m_skipCount, kSkipPiece);
    case kReadTagHeader: return kTagHeaderSize;
    case kReadTagBody: return m_tagDataSize;
    default: return -1;
    }
}

int32_t ZLVFragmentReader::requestLocked() {
    if (m_awaitedAnswer != 0) return m_awaitedAnswer;
    // Nothing to ask for: an empty skip or body is taken at once rather than asked of the source.
    while (requestCount() == 0) consume(nullptr, 0);
    const int32_t n = requestCount();
    if (n < 0 || m_source == nullptr) return kDemuxParseError;
    m_inRequest = true;
    const int32_t answer = m_source->requestBytes(n);
    m_inRequest = false;
    // Served during the call, consume has run; at the end of the data nothing will come.
    if (answer != kDemuxOk && answer != kDemuxEndOfData) m_awaitedAnswer = answer;
    return answer;
}

bool ZLVFragmentReader::receiveData(const uint8_t* bytes, int32_t length) {
    bool late;
    {
        kernel::MutexLocker hold(&m_lock);
        late = !m_inRequest;
        consume(bytes, length);
    }
    if (late) blockArrivedLate();
    return true;
}

void ZLVFragmentReader::skipped(int64_t& remaining, int32_t length, int32_t next) {
    remaining -= length;
    if (remaining == 0) m_state = next;
}

void ZLVFragmentReader::consume(const uint8_t* bytes, int32_t length) {
    m_awaitedAnswer = 0;
    const int32_t expected = requestCount();
    if (expected < 0) return;  // nothing was asked for: a terminal state stays as it is
    const bool shortBody = m_state == kReadTagBody && length >= 0 && length < expected;
    if (length != expected && !shortBody) {
        m_state = kFailed;
        return;
    }
    switch (m_state) {
    case kReadBoxSize:
        m_boxSize = be32(bytes);
        m_state = kReadBoxType;
        break;
    case kReadBoxType:
        m_boxType = be32(bytes);
        if (m_boxSize == 1) {
            m_state = kReadLargeSize;
        } else if (m_boxType == kMdat) {
            m_state = kReadTagHeader;
        } else if (m_boxSize >= uint32_t(kBoxHeaderSize) && m_boxSize - kBoxHeaderSize <= uint32_t(INT32_MAX)) {
            m_boxSize -= kBoxHeaderSize;
            m_state = kSkipBox;
        } else {
            m_state = kFailed;
        }
        break;
    case kReadLargeSize:
        m_largeSize = int64_t(uint64_t(be32(bytes)) << 32 | be32(bytes + 4));
        if (m_boxType == kMdat) {
            m_state = kReadTagHeader;
        } else if (m_largeSize >= kLargeBoxHeaderSize && m_largeSize - kLargeBoxHeaderSize <= INT32_MAX) {
            m_largeSize -= kLargeBoxHeaderSize;
            m_state = kSkipLargeBox;
        } else {
            m_state = kFailed;
        }
        break;
    case kSkipBox: {
        int64_t remaining = m_boxSize;
        skipped(remaining, length, kReadBoxSize);
        m_boxSize = uint32_t(remaining);
        break;
    }
    case kSkipLargeBox: skipped(m_largeSize, length, kReadBoxSize); break;
    case kReadFileHeader: {
        if (std::memcmp(bytes, "ZLV", 3) != 0) {
            m_state = kNotZLV;
            break;
        }
        const uint32_t dataOffset = be32(bytes + 5);
        if (dataOffset < kDataOffsetBias || dataOffset - kDataOffsetBias > uint32_t(INT32_MAX)) {
            m_state = kFailed;
            break;
        }
        m_skipCount = int32_t(dataOffset - kDataOffsetBias);
        m_state = kSkipToFirstTag;
        break;
    }
    case kSkipToFirstTag: {
        int64_t remaining = m_skipCount;
        skipped(remaining, length, kReadTagHeader);
        m_skipCount = int32_t(remaining);
        break;
    }
    case kReadTagHeader:
        m_tagType = bytes[0];
        m_tagDataSize = be24(bytes + 1);
        m_tagTime = be24(bytes + 4);
        m_state = kReadTagBody;
        if (!acceptTag(int64_t(m_tagTime) * kNanosPerMs)) m_stopRequested = true;
        break;
    case kReadTagBody:
        // A body cut short by the end of the input is dropped: a part of a frame is no frame.
        if (!shortBody) consumeTagBody(bytes, length);
        m_state = kReadPreviousTagSize;
        break;
    case kReadPreviousTagSize: m_state = kReadTagHeader; break;
    default: break;
    }
}

void ZLVFragmentReader::consumeTagBody(const uint8_t* bytes, int32_t length) {
    const uint8_t type = m_tagType & kTagTypeMask;
    int32_t mediaType = 0, kind = 0, audioCodec = 0, videoCodec = 0, skip = 0;
    if (type == kTagAudio) {
        if (length < kAudioSkip || (bytes[0] >> 4) != kSoundFormatAAC) return;
        mediaType = kMediaAudio;
        audioCodec = kCodecAAC;
        kind = bytes[1] == 0 ? kSampleAudioConfig : kSampleAudioFrame;
        skip = kAudioSkip;
    } else if (type == kTagVideo) {
        if (length < kVideoSkip) return;
        const int32_t codec = bytes[0] & 0x0F;
        const int32_t frameType = bytes[0] >> 4;
        if (codec == kVideoCodecAVC) {
            videoCodec = kCodecH264;
        } else if (codec == kVideoCodecHEVC) {
            videoCodec = kCodecHEVC;
        } else {
            return;
        }
        switch (bytes[1]) {
        case 0: kind = codec == kVideoCodecAVC ? kSampleAVCConfig : kSampleHEVCConfig; break;
        case 1:
            if (frameType == 1) {
                kind = kSampleKeyFrame;
            } else if (frameType == 2 || frameType == 3) {
                kind = kSampleFrame;
            } else {
                return;
            }
            break;
        case 2: kind = kSampleEndOfSequence; break;
        default: return;
        }
        mediaType = kMediaVideo;
        skip = kVideoSkip;
    } else if (type == kTagScript) {
        mediaType = kMediaData;
        kind = kSampleScriptData;
    } else {
        return;
    }

    // The block is copied once into a buffer the sample references; the payload points into it.
    MediaBuffer* buffer = nullptr;
    if (length > 0) {
        buffer = engine() != nullptr ? engine()->bufferPool()->acquire(length) : MediaBuffer::create(length);
        if (buffer == nullptr) return;
        buffer->setLength(length);
        std::memcpy(buffer->data(), bytes, size_t(length));
    }
    auto* sample = new MediaSample(mediaType, kind, int64_t(m_tagTime) * kNanosPerMs);
    sample->audioCodec = audioCodec;
    sample->videoCodec = videoCodec;
    if (buffer != nullptr) sample->setPayload(buffer, buffer->data() + skip, length - skip);
    if (m_receiver != nullptr) {
        m_receiver->deliver(sample, 0);
    } else {
        sample->release();
    }
}

int32_t ZLVFragmentReader::pump() {
    if (m_source == nullptr) return kDemuxNotSupported;
    if (m_stopRequested) return 0;
    while (m_mode != kModePause) {
        int32_t answer;
        {
            kernel::MutexLocker hold(&m_lock);
            if (m_state == kFailed) {
                if (m_receiver != nullptr) m_receiver->endOfOutput(0);
                return kDemuxParseError;
            }
            if (m_state == kNotZLV) {
                m_stopRequested = true;
                return kDemuxParseError;
            }
            answer = requestLocked();
        }
        if (answer != 0) return answer;
        if (m_stopRequested) return 0;
    }
    return 0;
}

int32_t ZLVFragmentReader::parseHeader(ParseCompletion* completion) {
    kernel::MutexLocker hold(&m_lock);
    m_state = kReadBoxSize;
    m_awaitedAnswer = 0;
    if (m_source != nullptr) requestLocked();
    if (m_state != kReadBoxType) return kDemuxParseError;
    if (completion != nullptr) completion->done();
    return kDemuxOk;
}

int32_t ZLVFragmentReader::parse(int32_t) {
    pump();
    return kDemuxOk;
}

int32_t ZLVFragmentReader::getStreamFormat(demux::StreamFormat* out) {
    out->audioCodec = kCodecAAC;
    out->videoCodec = kCodecH264;
    out->width = 0;
    out->height = 0;
    out->sampleRate = 44100;
    out->channels = 2;
    out->bytesPerSample = 2;
    return kDemuxOk;
}

}  // namespace mediasdk
