#include "mediasdk/demux/PackedAudioDemuxer.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/demux/AudioFrameHeaders.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {
constexpr int32_t kId3HeaderSize = 10;
constexpr int32_t kId3FrameHeaderSize = 10;
constexpr int64_t kNoTime = INT64_MAX;
constexpr int32_t kDetectWindow = 7;
constexpr int32_t kHeaderPull = 10;
constexpr int32_t kPull = 16384;
// Body bytes reserved at a tag's start: the rest grows as it arrives, whatever the header says.
constexpr size_t kInitialBodyReserve = 64 * 1024;
constexpr char kTimestampOwner[] = "com.apple.streaming.transportStreamTimestamp";
constexpr int32_t kOwnerBytes = sizeof(kTimestampOwner);  // with its terminating zero

bool beginsWithId3(const uint8_t* p, int32_t n) { return n >= 3 && p[0] == 'I' && p[1] == 'D' && p[2] == '3'; }
// Could these bytes still grow into a tag header?
bool couldBeId3(const uint8_t* p, int32_t n) {
    static const uint8_t kMagic[3] = {'I', 'D', '3'};
    return std::memcmp(p, kMagic, size_t(std::min(n, 3))) == 0;
}
uint64_t be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}
}  // namespace

PackedAudioDemuxer::PackedAudioDemuxer() { reset(); }

PackedAudioDemuxer::~PackedAudioDemuxer() = default;

void PackedAudioDemuxer::reset() {
    resetBase();
    m_format.audioCodec = 0;
    m_inId3 = false;
    m_collectingBody = false;
    m_id3Body.clear();
    m_id3Body.shrink_to_fit();
    m_state = kHeaderPending;
    m_audioStarted = false;
    m_carry.clear();
}

void PackedAudioDemuxer::flush(bool) {
    emitPartialId3();
    reset();
    dropPendingMetadata();
    m_aacConfig[0] = m_aacConfig[1] = 0;
}

int32_t PackedAudioDemuxer::getStreamFormat(demux::StreamFormat* out) {
    *out = m_format;
    out->videoCodec = 0;
    return kDemuxOk;
}

bool PackedAudioDemuxer::receiveData(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return true;
    if (m_carry.empty()) return receiveBytes(bytes, length);
    std::vector<uint8_t> joined;
    joined.swap(m_carry);
    joined.insert(joined.end(), bytes, bytes + length);
    return receiveBytes(joined.data(), int32_t(joined.size()));
}

bool PackedAudioDemuxer::receiveBytes(const uint8_t* p, int32_t n) {
    int32_t at = 0;
    while (at < n && !m_stopRequested) {
        const int32_t left = n - at;
        int32_t taken = 0;
        int64_t time = kNoTime;
        if (beginsWithId3(p + at, left) || m_collectingBody) {
            m_inId3 = true;
            taken = collectId3(p + at, left, &time);
        } else if (!m_audioStarted && m_state != kBadTag && couldBeId3(p + at, left)) {
            // A tag start cut by the block's end: the next block completes it.
            m_carry.assign(p + at, p + n);
            return true;
        }
        if (taken == 0) {
            m_inId3 = false;
            if (!m_audioStarted && m_state != kBadTag && left < kId3HeaderSize && beginsWithId3(p + at, left)) {
                m_carry.assign(p + at, p + n);
                return true;
            }
            break;
        }
        m_lastFrameTime = time;
        if (time != kNoTime) m_packedTime = m_windowStart = time;
        at += taken;
    }
    if (at >= n) return true;
    if (m_state == kBadTag) return false;
    const uint8_t* audio = p + at;
    const int32_t audioLength = n - at;
    if (m_format.audioCodec == 0) {
        int32_t carryFrom = -1;
        m_format.audioCodec = detectCodec(audio, audioLength, &carryFrom);
        if (m_format.audioCodec == 0) {
            // Positions too close to the end to tell may begin a sync word the next block ends.
            if (carryFrom >= 0) m_carry.assign(audio + carryFrom, audio + audioLength);
            return false;
        }
    }
    if (m_state == kHeaderPending) {
        // The header only finds the codec: the audio waits for the parse, which hands on the
        // tags held so far first, so a tag never follows the audio it stamps.
        m_carry.assign(audio, audio + audioLength);
        return true;
    }
    deliverPendingMetadata();
    m_audioStarted = true;
    switch (m_format.audioCodec) {
    case kCodecEAC3: parseEac3(m_packedTime, audio, audioLength); break;
    case kCodecAC3: parseAc3(m_packedTime, audio, audioLength); break;
    case kCodecMP3: parseMpegAudio(m_packedTime, audio, audioLength); break;
    default: parseAdts(m_packedTime, audio, audioLength); break;
    }
    return true;
}

int32_t PackedAudioDemuxer::detectCodec(const uint8_t* p, int32_t n, int32_t* carryFrom) {
    int32_t at = 0;
    for (; n - at >= kDetectWindow; ++at) {
        if (p[at] == 0x0B && p[at + 1] == 0x77) {
            const uint8_t b5 = p[at + 5];
            if (b5 < 0x48) return kCodecAC3;
            if (b5 >= 0x58 && b5 <= 0x87) return kCodecEAC3;
            return 0;
        }
        // ADTS and MPEG audio share the sync bits; ADTS's layer bits are always zero.
        if (p[at] == 0xFF && (p[at + 1] & 0xF6) == 0xF0) return kCodecAAC;
        if (readMpegAudioHeader(p + at).bytes > 0) return kCodecMP3;
    }
    *carryFrom = at;
    return 0;
}

int32_t PackedAudioDemuxer::collectId3(const uint8_t* p, int32_t n, int64_t* time) {
    *time = kNoTime;
    int32_t taken = 0;
    if (!m_collectingBody) {
        if (!beginsWithId3(p, n) || (n >= kId3HeaderSize && !isSyncsafe(p + 6))) {
            m_state = kBadTag;
            return 0;
        }
        if (n < kId3HeaderSize) return 0;
        std::memcpy(m_id3Header, p, kId3HeaderSize);
        m_id3Size = int32_t(syncsafe28(p + 6));
        m_id3Body.clear();
        m_id3Body.reserve(std::min<size_t>(size_t(m_id3Size), kInitialBodyReserve));
        m_id3Collected = 0;
        m_collectingBody = true;
        taken = kId3HeaderSize;
    }
    const int32_t step = std::min(n - taken, m_id3Size - m_id3Collected);
    m_id3Body.insert(m_id3Body.end(), p + taken, p + taken + step);
    m_id3Collected += step;
    taken += step;
    if (m_id3Collected < m_id3Size) return taken;
    *time = finishTag();
    return taken;
}

int64_t PackedAudioDemuxer::finishTag() {
    m_collectingBody = false;
    int64_t time = kNoTime;
    const uint8_t* body = m_id3Body.data();
    const int32_t size = int32_t(m_id3Body.size());
    bool valid = true;
    for (int32_t at = 0; size - at > kId3FrameHeaderSize;) {
        const uint8_t* frame = body + at;
        if (!isSyncsafe(frame + 4)) {
            valid = false;
            break;
        }
        const int64_t frameSize = syncsafe28(frame + 4);
        const uint8_t* data = frame + kId3FrameHeaderSize;
        const int64_t dataRoom = size - at - kId3FrameHeaderSize;
        if (std::memcmp(frame, "PRIV", 4) == 0 && frameSize >= kOwnerBytes + 8 && dataRoom >= kOwnerBytes + 8 &&
            std::memcmp(data, kTimestampOwner, size_t(kOwnerBytes)) == 0) {
            const uint64_t pts = be64(data + kOwnerBytes) & 0x1FFFFFFFFull;
            time = int64_t(pts * 1000000 / 90);
        }
        at += int32_t(std::min<int64_t>(kId3FrameHeaderSize + frameSize, size - at));
    }
    if (valid) {
        std::vector<uint8_t> whole(m_id3Header, m_id3Header + kId3HeaderSize);
        whole.insert(whole.end(), m_id3Body.begin(), m_id3Body.end());
        emitMetadata(time != kNoTime ? time : m_lastFrameTime, whole.data(), int32_t(whole.size()), false);
    } else {
        time = kNoTime;
    }
    m_id3Body.clear();
    m_id3Body.shrink_to_fit();
    return time;
}

int32_t PackedAudioDemuxer::sourceFailure(int32_t code) {
    if (code == kDemuxSourceAborted) {
        m_state = kAborted;
        reportError(kDemuxSourceAborted);
        return code;
    }
    if (code == kDemuxEndOfData) {
        m_state = kEnded;
        endOfOutput();
        return code;
    }
    m_state = kSourceFailed;
    reportError(kDemuxParseError);
    return code;
}

void PackedAudioDemuxer::parseHeader(ParseCompletion* completion) {
    m_state = kHeaderPending;
    m_aacConfig[0] = m_aacConfig[1] = 0;
    while (!m_stopRequested && m_format.audioCodec == 0 && m_state == kHeaderPending) {
        const int32_t want = m_collectingBody ? m_id3Size - m_id3Collected + kHeaderPull : kHeaderPull;
        const int32_t result = source() != nullptr ? source()->readMore(want) : kDemuxEndOfData;
        if (result == kDemuxOk) continue;
        if (result == kDemuxSourceAborted) {
            m_state = kAborted;
            if (completion != nullptr) completion->failed(kDemuxSourceAborted);
            return;
        }
        // The segment's end may come with the bytes that told the codec: the header is read.
        if (result == kDemuxEndOfData && m_format.audioCodec != 0) break;
        if (result == kDemuxEndOfData) {
            m_state = kEnded;
            if (completion != nullptr) completion->failed(kDemuxEndOfData);
            return;
        }
        m_state = kSourceFailed;
        if (completion != nullptr) completion->failed(kDemuxParseError);
        return;
    }
    if (completion == nullptr) {
        if (m_state == kHeaderPending) m_state = kHeaderRead;
        return;
    }
    if (m_state == kHeaderPending || m_state == kHeaderRead) {
        m_state = kHeaderRead;
        completion->done();
    } else {
        completion->failed(kDemuxParseError);
    }
}

int32_t PackedAudioDemuxer::parseFor(int32_t, int64_t span) {
    deliverPendingMetadata();
    if (!m_carry.empty() && m_format.audioCodec != 0 && m_state != kHeaderPending) {
        std::vector<uint8_t> held;
        held.swap(m_carry);
        receiveBytes(held.data(), int32_t(held.size()));
    }
    if (span != INT64_MAX) m_windowStart = m_packedTime;
    int32_t result = source() != nullptr ? source()->readMore(kHeaderPull) : kDemuxEndOfData;
    while (result == kDemuxOk) {
        if (m_stopRequested) return kDemuxOk;
        if (span != INT64_MAX && m_windowStart >= 0 && m_packedTime - m_windowStart >= span) return kDemuxOk;
        result = source()->readMore(kPull);
        if (result == kDemuxOk && (m_state == kSourceFailed || m_state == kBadTag)) {
            reportError(kDemuxParseError);
            return kDemuxOk;
        }
    }
    return sourceFailure(result);
}

}  // namespace mediasdk
