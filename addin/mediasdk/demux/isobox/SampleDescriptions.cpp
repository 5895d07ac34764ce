// Sample descriptions (stsd) and the decoder configurations inside their entries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/SampleFormats.h"

namespace mediasdk::isobox {

namespace {
constexpr uint32_t kMaxEntries = 131072;
constexpr int64_t kMaxConfigSize = 0x1000000;
constexpr int64_t kEntryHeader = 16;
constexpr uint32_t kMaxInfoLength = 0xFFFFF;

enum DescriptorTag : uint32_t {
    kTagES = 3,
    kTagDecoderConfig = 4,
    kTagDecoderSpecificInfo = 5,
    kTagSLConfig = 6,
};

const uint32_t kSamplingFrequencies[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                           16000, 12000, 11025, 8000,  0,     0,     0,     0};

// One coordinate of the display size: the magnitude of the transformed extent, rounded, so that
// a rotated picture keeps its size instead of turning negative.
int32_t displayExtent(int32_t width, int32_t height, int32_t m1, int32_t m2) {
    const int64_t sum = std::llabs(int64_t(width) * m1 + int64_t(height) * m2);
    const int64_t extent = (sum + 0x8000) / 0x10000;
    return int32_t(std::min<int64_t>(extent, INT32_MAX));
}

bool isVisualFormat(uint32_t f) {
    switch (f) {
    case fourcc("avc1"):
    case fourcc("avc3"):
    case fourcc("H264"):
    case fourcc("h264"):
    case fourcc("hev1"):
    case fourcc("hvc1"):
    case fourcc("VP60"):
    case fourcc("VP61"):
    case fourcc("VP62"):
    case fourcc("VP6A"):
    case fourcc("VP6F"): return true;
    default: return false;
    }
}

bool isAudioFormat(uint32_t f) {
    switch (f) {
    case fourcc(".mp3"):
    case fourcc("ac-3"):
    case fourcc("ec-3"):
    case fourcc("dtsc"):
    case fourcc("dtse"):
    case fourcc("dtsh"):
    case fourcc("dtsl"):
    case fourcc("mp4a"): return true;
    default: return false;
    }
}

uint32_t acceptBitFor(uint32_t f) {
    switch (f) {
    case fourcc("ac-3"): return kAcceptAC3;
    case fourcc("ec-3"): return kAcceptEAC3;
    case fourcc("dtsc"): return kAcceptDTSC;
    case fourcc("dtse"): return kAcceptDTSE;
    case fourcc("dtsh"): return kAcceptDTSH;
    case fourcc("dtsl"): return kAcceptDTSL;
    default: return 0;
    }
}
}  // namespace

MP4BoxParser::Outcome MP4BoxParser::readSampleDescriptions(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    MP4Track* track = currentTrack();
    if (track == nullptr || track->sampleEntryCount > 0) return kStop;
    const uint64_t version = u8(w, c);
    if (version != 0) return kNext;
    u24(w, c);
    const uint32_t count = uint32_t(u32(w, c));
    if (c.error) return kFail;
    if (count < 1 || count > kMaxEntries) return kStop;
    // Each entry needs at least its 16-byte header: no more records than the box can hold.
    if (int64_t(count) > (box.payloadSize - 8) / kEntryHeader) return kStop;
    track->sampleEntries.assign(count, MP4SampleEntry());
    track->sampleEntryCount = count;

    for (MP4SampleEntry& entry : track->sampleEntries) {
        if (c.aborted()) return kFail;
        const int64_t entryStart = logicalPosition(w);
        currentEntry = &entry;
        const int64_t size = int64_t(u32(w, c));
        entry.format = uint32_t(u32(w, c));
        u32(w, c);
        entry.dataReference = uint32_t(u32(w, c));
        const int64_t entryEnd = entryStart + size;
        if (c.error || entryStart < 0 || size < kEntryHeader || entryEnd > box.end) {
            currentEntry = nullptr;
            c.error = true;
            return kFail;
        }

        Outcome outcome = kNext;
        const uint32_t f = entry.format;
        if (f == fourcc("amf0") || f == fourcc("amf3")) {
            if (!hasDataTrack) {
                hasDataTrack = 1;
                track->enabled = 1;
            }
        } else if (isVisualFormat(f)) {
            outcome = readVisualEntry(w, c, *track, entry, entryEnd);
        } else if (isAudioFormat(f)) {
            outcome = readAudioEntry(w, c, *track, entry, entryEnd);
        } else if (f == fourcc("gif ") || f == fourcc("jpeg") || f == fourcc("png ")) {
            track->enabled = 1;
            hasImageTrack = 1;
        } else if (f == fourcc("text")) {
            track->isText = 1;
            track->enabled = 1;
            hasTextTrack = 1;
        } else if (f == fourcc("tx3g")) {
            outcome = readTextEntry(w, c, *track, entry);
        }
        currentEntry = nullptr;
        if (outcome != kNext) return outcome;
        if (!seek(w, entryEnd)) return kFail;
    }
    ++track->tablesRead;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readVisualEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry,
                                                    int64_t entryEnd) {
    skipBytes(w, 16);
    const int32_t width = int16_t(uint16_t(u16(w, c)));
    const int32_t height = int16_t(uint16_t(u16(w, c)));
    videoTrack = trackCount - 1;
    track.isVideo = 1;
    const int32_t a = track.matrix[0], b = track.matrix[1], cc = track.matrix[3], d = track.matrix[4];
    entry.displayWidth = track.displayWidth = displayExtent(width, height, a, cc);
    entry.displayHeight = track.displayHeight = displayExtent(width, height, b, d);
    track.codecId = codecIdForFormat(entry.format);

    skipBytes(w, 8);
    const bool reservedZero = u32(w, c) == 0;
    const bool oneFrame = u16(w, c) == 1;
    skipBytes(w, 34);
    const bool predefined = u16(w, c) == 0xFFFF;
    if (c.error || !reservedZero || !oneFrame || !predefined) return kNext;

    const uint32_t f = entry.format;
    const bool configured = f == fourcc("avc1") || f == fourcc("avc3") || isHevcFormat(f);
    const int64_t childBytes = entryEnd - (logicalPosition(w));
    if (configured && childBytes >= 8) {
        const uint32_t want = isHevcFormat(f) ? fourcc("hvcC") : fourcc("avcC");
        uint32_t size = 0;
        if (findBox(w, want, &size, childBytes)) return readEntryChild(w, c, entryEnd);
        return kNext;
    }
    if (f != fourcc("avc1")) {
        track.enabled = 1;
        videoConfigured = 1;
    }
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readEntryChild(BoxWindowStream& w, Call& c, int64_t entryEnd) {
    if (!parseLevel(w, c, entryEnd, false)) return kFail;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readAudioEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& entry,
                                                   int64_t entryEnd) {
    track.isAudio = 1;
    const uint32_t soundVersion = uint32_t(u16(w, c));
    skipBytes(w, 6);
    entry.channelCount = int32_t(u16(w, c));
    entry.sampleSize = int32_t(u16(w, c));
    skipBytes(w, 4);
    entry.sampleRate = double(uint32_t(u32(w, c))) / 65536.0;
    const int32_t index = trackCount - 1;
    const uint32_t f = entry.format;

    if (f == fourcc(".mp3") && audioCodec == 0) {
        audioCodec = kMP4MP3;
        audioTrack = index;
        track.codecId = kMP4MP3;
        track.enabled = 1;
    }
    if (soundVersion == 1) skipBytes(w, 16);
    const int64_t childBytes = entryEnd - logicalPosition(w);

    const uint32_t bit = acceptBitFor(f);
    if (bit != 0 && (acceptedAudio & bit) && audioCodec == 0) {
        // The codec box is optional to the reader: only looked at when the entry has room for one.
        if (childBytes >= 8) readAudioSpecificBox(w, c, f);
        track.enabled = 1;
        if (audioTrack == -1) audioTrack = index;
        track.codecId = codecIdForFormat(f);
        audioCodec = track.codecId;
        return kNext;
    }
    if (f == fourcc("mp4a") && childBytes >= 8) {
        uint32_t size = 0;
        if (findBox(w, fourcc("esds"), &size, childBytes)) return readEntryChild(w, c, entryEnd);
    }
    return kNext;
}

void MP4BoxParser::readAudioSpecificBox(BoxWindowStream& w, Call& c, uint32_t format) {
    u32(w, c);
    const uint32_t type = uint32_t(u32(w, c));
    if (format == fourcc("ac-3")) {
        if (type == fourcc("dac3")) skipBytes(w, 3);
    } else if (format == fourcc("ec-3")) {
        if (type != fourcc("dec3")) return;
        u8(w, c);
        const uint32_t substreams = (uint32_t(u8(w, c)) & 7) + 1;
        for (uint32_t i = 0; i < substreams && !c.error; ++i) {
            u16(w, c);
            const uint32_t third = uint32_t(u8(w, c));
            if ((third >> 1) & 0xF) u8(w, c);
        }
    } else if (type == fourcc("ddts")) {
        skipBytes(w, 20);
    }
}

MP4BoxParser::Outcome MP4BoxParser::readTextEntry(BoxWindowStream& w, Call& c, MP4Track& track, MP4SampleEntry& e) {
    track.isText = 1;
    track.enabled = 1;
    e.displayFlags = uint32_t(u32(w, c));
    e.horizontalJustification = int32_t(u8(w, c));
    e.verticalJustification = int32_t(u8(w, c));
    e.backgroundColor = uint32_t(u32(w, c));
    e.boxTop = int32_t(u16(w, c));
    e.boxLeft = int32_t(u16(w, c));
    e.boxBottom = int32_t(u16(w, c));
    e.boxRight = int32_t(u16(w, c));
    e.styleStartChar = int32_t(u16(w, c));
    e.styleEndChar = int32_t(u16(w, c));
    e.styleFontId = int32_t(u16(w, c));
    e.styleFaceFlags = int32_t(u8(w, c));
    e.styleFontSize = int32_t(u8(w, c));
    e.textColor = uint32_t(u32(w, c));
    skipBytes(w, 8);
    const uint32_t fonts = uint32_t(u16(w, c));
    e.fonts.clear();
    for (uint32_t i = 0; i < fonts && !c.error; ++i) {
        if (c.aborted()) return kFail;
        TextFont font;
        font.fontId = uint32_t(u16(w, c));
        const int32_t length = int32_t(u8(w, c));
        int32_t got = 0;
        if (c.error || !read(w, reinterpret_cast<uint8_t*>(font.fontName), length, &got) || got != length) {
            c.error = true;
            return kFail;
        }
        e.fonts.push_back(font);
    }
    e.fontCount = uint32_t(e.fonts.size());
    hasTextTrack = 1;
    return kNext;
}

void MP4BoxParser::applyAvcConfig(MP4Track& track, const MP4SampleEntry& entry) {
    if (!haveAvcConfig) {
        track.enabled = 1;
        haveAvcConfig = 1;
        videoConfigured = 1;
    }
    avcCodecString(entry.format, entry.config.data(), entry.config.size(), track.codecString, sizeof track.codecString);
}

void MP4BoxParser::applyHevcConfig(MP4Track& track, const MP4SampleEntry& entry) {
    if (!haveHevcConfig) {
        track.enabled = 1;
        haveHevcConfig = 1;
        videoConfigured = 1;
    }
    hevcCodecString(entry.format, entry.config.data(), entry.config.size(), track.codecString,
                    sizeof track.codecString);
}

MP4BoxParser::Outcome MP4BoxParser::readVideoConfig(BoxWindowStream& w, Call& c, const BoxHeader& box, bool hevc) {
    MP4Track* track = currentTrack();
    if (currentEntry == nullptr || track == nullptr) return kEndLevel;
    MP4SampleEntry& entry = *currentEntry;
    if (box.payloadSize == 0 || box.payloadSize > kMaxConfigSize) return c.error ? kFail : kStop;
    entry.configOffset = logicalPosition(w);
    entry.configSize = int32_t(box.payloadSize);
    entry.config.assign(size_t(box.payloadSize), 0);
    int32_t got = 0;
    const bool ok = read(w, entry.config.data(), entry.configSize, &got);
    if (!ok || got != entry.configSize || entry.config[0] != 1) {
        c.error = true;
        return got > 0 && entry.config[0] != 1 ? kStop : kFail;
    }
    if (hevc)
        applyHevcConfig(*track, entry);
    else
        applyAvcConfig(*track, entry);
    return kEndLevel;
}

uint32_t MP4BoxParser::readDescriptorLength(ByteSource& s, Call& c) {
    uint32_t length = 0;
    for (;;) {
        const uint32_t byte = uint32_t(u8(s, c));
        if (length <= kMaxInfoLength) length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80) || c.error) return length;
    }
}

MP4BoxParser::Outcome MP4BoxParser::readElementaryStream(BoxWindowStream& w, Call& c, const BoxHeader&) {
    MP4Track* track = currentTrack();
    if (track == nullptr) return kStop;
    if (currentEntry == nullptr) return kNext;
    if (u8(w, c) != 0) return kEndLevel;
    u24(w, c);
    if (u8(w, c) == kTagES) {
        readDescriptorLength(w, c);
        skipBytes(w, 3);
    } else {
        skipBytes(w, 2);
    }
    if (u8(w, c) != kTagDecoderConfig || c.error) return kEndLevel;
    readDescriptorLength(w, c);
    const uint32_t objectType = uint32_t(u8(w, c));
    skipBytes(w, 12);
    const uint32_t tag = uint32_t(u8(w, c));
    if (c.error) return kEndLevel;
    if (tag == kTagSLConfig) {
        // An SL descriptor where the decoder-specific info belongs: the stream is MP3.
        track->enabled = 1;
        audioTrack = trackCount - 1;
        track->codecId = kMP4MP3;
        audioCodec = kMP4MP3;
        currentEntry->format = fourcc(".mp3");
        std::snprintf(track->codecString, sizeof track->codecString, "mp3");
        return kEndLevel;
    }
    if (tag == kTagDecoderSpecificInfo) return readDecoderSpecificInfo(w, c, *track, *currentEntry, objectType);
    return kEndLevel;
}

MP4BoxParser::Outcome MP4BoxParser::readDecoderSpecificInfo(BoxWindowStream& w, Call& c, MP4Track& track,
                                                            MP4SampleEntry& entry, uint32_t objectType) {
    const uint32_t length = readDescriptorLength(w, c);
    if (c.error || length > kMaxInfoLength) return kEndLevel;
    entry.configOffset = logicalPosition(w);
    entry.configSize = int32_t(length);
    entry.config.assign(length, 0);
    int32_t got = 0;
    if (!read(w, entry.config.data(), int32_t(length), &got) || got != int32_t(length)) {
        c.error = true;
        return kFail;
    }
    const uint8_t* b = entry.config.data();
    if (length < 2) return kEndLevel;
    const uint32_t audioObjectType = b[0] >> 3;
    const uint32_t frequencyIndex = ((b[0] & 7u) << 1) | (b[1] >> 7);
    uint32_t frequency = 0;
    uint32_t channels = 0;
    if (frequencyIndex == 15) {
        if (length < 5) return kEndLevel;
        frequency = (uint32_t(b[1] & 0x7F) << 17) | (uint32_t(b[2]) << 9) | (uint32_t(b[3]) << 1) | (b[4] >> 7);
        channels = (b[4] >> 3) & 0xF;
    } else {
        frequency = kSamplingFrequencies[frequencyIndex];
        channels = (b[1] >> 3) & 0xF;
    }
    entry.sampleRate = frequency;
    entry.channelCount = int32_t(channels);
    if (audioCodec == 0) {
        track.enabled = 1;
        audioTrack = trackCount - 1;
        track.codecId = kMP4AAC;
        audioCodec = kMP4AAC;
        aacCodecString(objectType, audioObjectType, track.codecString, sizeof track.codecString);
    }
    return kEndLevel;
}

}  // namespace mediasdk::isobox
