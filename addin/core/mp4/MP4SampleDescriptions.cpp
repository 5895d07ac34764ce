#include <cstdlib>

#include "core/mp4/MP4Demuxer.h"

namespace {

constexpr uint32_t kMaxDescriptions = 149796;
// Bytes of a visual and an audio sample entry before their child boxes.
constexpr int64_t kVisualEntryHead = 86;
constexpr int64_t kEntryHead = 16;

bool IsVisual(uint32_t format) {
    switch (format) {
    case FourCC("avc1"):
    case FourCC("H264"):
    case FourCC("h264"):
    case FourCC("VP60"):
    case FourCC("VP61"):
    case FourCC("VP62"):
    case FourCC("VP6F"):
    case FourCC("VP6A"): return true;
    default: return false;
    }
}

// The display size from the stored size and the track matrix, as magnitudes: a rotated track
// shows its picture turned, never a negative size.
int32_t DisplaySize(int64_t width, int64_t height, int32_t a, int32_t c) {
    const int64_t sum = width * a + height * c;
    return static_cast<int32_t>((std::llabs(sum) + 32768) / 65536);
}

}  // namespace

MP4Demuxer::Outcome MP4Demuxer::HandleDescriptions(const Box& box, Fields& in, const volatile uint8_t* abort) {
    MP4Track* track = CurrentTrack();
    if (track == nullptr || track->hasDescriptions) return kInvalid;
    if (in.U8() != 0) return kGoOn;
    in.Skip(3);
    const uint32_t count = in.U32();
    if (in.shortRead()) return kEndCall;
    // Every entry takes at least its 8-byte header.
    if (count == 0 || count > kMaxDescriptions || static_cast<int64_t>(count) * 8 > box.PayloadSize() - 8) {
        return kInvalid;
    }
    track->hasDescriptions = true;
    track->descriptions.resize(count);
    for (MP4SampleEntry& entry : track->descriptions) {
        m_entry = &entry;
        const int64_t start = in.Position();
        const uint32_t size = in.U32();
        entry.format = in.U32();
        in.Skip(8);
        if (in.shortRead()) break;
        const int64_t entryEnd = std::min<int64_t>(start + size, box.end);
        Outcome outcome = kGoOn;
        if (IsVisual(entry.format)) {
            outcome = ReadVisualEntry(entry, entryEnd, in, abort);
        } else if (entry.format == FourCC("mp4a") || entry.format == FourCC(".mp3")) {
            outcome = ReadAudioEntry(entry, entryEnd, in, abort);
        } else if (entry.format == FourCC("amf0") || entry.format == FourCC("amf3")) {
            if (!m_hasData) {
                track->selected = true;
                m_hasData = true;
            }
        } else if (entry.format == FourCC("gif ") || entry.format == FourCC("jpeg") || entry.format == FourCC("png ")) {
            track->selected = true;
            m_hasImage = true;
        } else if (entry.format == FourCC("text")) {
            track->isText = track->selected = m_hasText = true;
        } else if (entry.format == FourCC("tx3g")) {
            track->isText = track->selected = m_hasText = true;
            ReadTextEntry(entry, in);
        }
        if (outcome != kGoOn) {
            m_entry = nullptr;
            return outcome;
        }
        if (in.shortRead()) break;
        in.SeekTo(entryEnd);
    }
    m_entry = nullptr;
    ++track->tablesRead;
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::ReadVisualEntry(MP4SampleEntry& entry, int64_t entryEnd, Fields& in,
                                                const volatile uint8_t* abort) {
    MP4Track* track = CurrentTrack();
    m_videoTrack = m_trackCount - 1;
    track->isVideo = true;
    const int64_t start = in.Position() - kEntryHead;
    in.Skip(16);
    const int64_t width = in.U16();
    const int64_t height = in.U16();
    entry.displayWidth = DisplaySize(width, height, track->matrix[0], track->matrix[3]);
    entry.displayHeight = DisplaySize(width, height, track->matrix[1], track->matrix[4]);
    in.Skip(8);
    const uint32_t reserved = in.U32();
    const uint16_t frames = in.U16();
    in.Skip(34);
    const uint16_t predefined = in.U16();
    if (reserved != 0 || frames != 1 || predefined != 0xFFFF) return kGoOn;
    const int64_t remaining = entryEnd - (start + kVisualEntryHead);
    if (entry.format == FourCC("avc1")) {
        if (remaining >= 8) return FindConfiguration(FourCC("avcC"), entryEnd, in, abort);
        return kGoOn;
    }
    track->selected = true;
    m_hasVideo = true;
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::ReadAudioEntry(MP4SampleEntry& entry, int64_t entryEnd, Fields& in,
                                               const volatile uint8_t* abort) {
    MP4Track* track = CurrentTrack();
    track->isAudio = true;
    const uint16_t version = in.U16();
    in.Skip(6);
    entry.channels = in.U16();
    entry.sampleSize = in.U16();
    in.Skip(4);
    entry.sampleRate = in.U32() / 65536.0;
    if (entry.format == FourCC(".mp3")) {
        if (m_audioCodec == kAudioNone) {
            m_audioCodec = kAudioMP3;
            m_audioTrack = m_trackCount - 1;
            track->selected = true;
        }
        return kGoOn;
    }
    if (version == 1) in.Skip(16);
    return FindConfiguration(FourCC("esds"), entryEnd, in, abort);
}

void MP4Demuxer::ReadTextEntry(MP4SampleEntry& entry, Fields& in) {
    entry.displayFlags = in.U32();
    entry.horizontalJustification = in.U8();
    entry.verticalJustification = in.U8();
    entry.backgroundColor = in.U32();
    entry.boxTop = in.U16();
    entry.boxLeft = in.U16();
    entry.boxBottom = in.U16();
    entry.boxRight = in.U16();
    entry.styleStart = in.U16();
    entry.styleEnd = in.U16();
    entry.fontId = in.U16();
    entry.faceStyle = in.U8();
    entry.fontSize = in.U8();
    entry.textColor = in.U32();
    in.Skip(8);
    const uint16_t fonts = in.U16();
    for (uint16_t i = 0; i < fonts && !in.shortRead(); ++i) {
        MP4Font font;
        font.id = in.U16();
        const uint8_t length = in.U8();
        font.name.resize(length);
        if (!in.Bytes(font.name.data(), length)) break;
        entry.fonts.push_back(std::move(font));
    }
}

MP4Demuxer::Outcome MP4Demuxer::FindConfiguration(uint32_t type, int64_t entryEnd, Fields& in,
                                                  const volatile uint8_t* abort) {
    for (int64_t at = in.Position(); at >= 0 && at + 4 <= entryEnd; ++at) {
        in.SeekTo(at);
        if (in.U32() != type) {
            if (in.shortRead()) return kGoOn;
            continue;
        }
        in.SeekTo(at - 4);
        if (!Parse(in.source(), abort, m_fileLength, entryEnd)) return m_invalid ? kInvalid : kFalse;
        break;
    }
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleAVCConfig(const Box& box, Fields& in) {
    if (m_entry == nullptr) return kEndCall;
    MP4Track* track = CurrentTrack();
    m_entry->configOffset = box.payload;
    m_entry->configLength = static_cast<uint32_t>(box.PayloadSize());
    uint8_t head[4] = {};
    int64_t got = 0;
    in.source()->Read(head, 4, got);
    if (got == 0) return kEndCall;
    if (head[0] != 1) return kInvalid;
    track->avcProfile = head[1];
    track->avcLevel = head[3];
    if (!m_hasAVC) {
        track->selected = true;
        m_hasAVC = m_hasVideo = true;
    }
    return kEndCall;
}

namespace {

// A descriptor size: 7 bits a byte while the continuation bit is set (at most four bytes).
uint32_t DescriptorSize(MP4Fields& in) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = in.U8();
        size = (size << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return size;
}

constexpr uint32_t kFrequencies[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  0,     0,     0,     0};

}  // namespace

MP4Demuxer::Outcome MP4Demuxer::HandleESDS(const Box&, Fields& in) {
    MP4Track* track = CurrentTrack();
    if (track == nullptr) return kInvalid;
    if (m_entry == nullptr) return kGoOn;
    if (in.U8() != 0) return kEndCall;
    in.Skip(3);
    if (in.U8() == 3) {
        DescriptorSize(in);
        in.Skip(3);
    } else {
        in.Skip(2);
    }
    if (in.U8() != 4) return kEndCall;
    DescriptorSize(in);
    in.Skip(13);
    if (in.U8() != 5) return kEndCall;
    const uint32_t size = DescriptorSize(in);
    if (in.shortRead() || size > 1048575) return kEndCall;
    m_entry->configOffset = in.Position();
    m_entry->configLength = size;
    const uint8_t b0 = in.U8();
    const uint8_t b1 = in.U8();
    const uint32_t objectType = b0 >> 3;
    track->aacObjectType = objectType;
    if (objectType != 1 && objectType != 2 && objectType != 5) return kEndCall;
    const uint32_t index = ((b0 & 7u) << 1) | (b1 >> 7);
    if (index == 15) {
        const uint8_t b2 = in.U8();
        const uint8_t b3 = in.U8();
        const uint8_t b4 = in.U8();
        m_entry->sampleRate = ((b1 & 0x7Fu) << 17) | (uint32_t{b2} << 9) | (uint32_t{b3} << 1) | (b4 >> 7);
        m_entry->channels = (b4 >> 3) & 0xF;
    } else {
        m_entry->sampleRate = kFrequencies[index];
        m_entry->channels = (b1 >> 3) & 0xF;
    }
    if (m_audioCodec == kAudioNone) {
        m_audioCodec = kAudioAAC;
        m_audioTrack = m_trackCount - 1;
        track->selected = true;
    }
    return kEndCall;
}
