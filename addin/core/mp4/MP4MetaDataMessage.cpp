#include <cmath>

#include "core/mp4/MP4DataMessageWriter.h"

namespace {

void LanguageLetters(uint16_t code, char out[4]) {
    for (int i = 0; i < 3; ++i) {
        const int field = (code >> (10 - 5 * i)) & 0x1F;
        out[i] = field == 0 ? ' ' : static_cast<char>(field + 0x60);
    }
    out[3] = '\0';
}

// Matrix values a, b, c, d, x, y of a stored {a, b, u, c, d, v, x, y, w}.
void MatrixValues(const int32_t* m, int32_t out[6]) {
    out[0] = m[0];
    out[1] = m[1];
    out[2] = m[3];
    out[3] = m[4];
    out[4] = m[6];
    out[5] = m[7];
}

}  // namespace

void MP4DataMessageWriter::WriteTag(uint32_t index, uint32_t* consumed) {
    const MP4Tag& tag = m_demuxer->tag(index);
    // The key: the item type, and a hyphen with the language letters when there is one.
    {
        uint8_t text[16];
        int n = 0;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const uint8_t c = static_cast<uint8_t>(tag.itemType >> shift);
            if (c < 0x80) {
                text[n++] = c;
            } else {
                text[n++] = static_cast<uint8_t>(0xC0 | (c >> 6));
                text[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            }
        }
        if (tag.language != 0) {
            char letters[4];
            LanguageLetters(tag.language, letters);
            text[n++] = '-';
            for (int i = 0; i < 3; ++i) text[n++] = static_cast<uint8_t>(letters[i]);
        }
        WriteStringBytes(text, static_cast<uint64_t>(n), false);
    }
    *consumed = 1;
    switch (tag.dataType) {
    case 0:
    case 21:
        if (tag.numberCount == 1) {
            WriteNumber(tag.numbers[0]);
        } else {
            BeginStrictArray(tag.numberCount);
            for (uint32_t i = 0; i < tag.numberCount; ++i) WriteNumber(tag.numbers[i]);
        }
        break;
    case 1: WriteStringBytes(reinterpret_cast<const uint8_t*>(tag.text.data()), tag.text.size(), true); break;
    case 13:
    case 14:
        if (m_amf3) {
            uint32_t run = 1;
            while (index + run < m_demuxer->tagCount() && m_demuxer->tag(index + run).itemType == tag.itemType &&
                   m_demuxer->tag(index + run).dataType == tag.dataType) {
                ++run;
            }
            BeginStrictArray(run);
            for (uint32_t i = 0; i < run; ++i) {
                const MP4Tag& picture = m_demuxer->tag(index + i);
                WriteByteArray(picture.bytes.data(), picture.bytes.size());
            }
            *consumed = run;
        } else {
            WriteNumber(0);
        }
        break;
    default: WriteNumber(0); break;
    }
}

void MP4DataMessageWriter::WriteTrackInfo(uint32_t index) {
    const MP4Track& t = m_demuxer->track(index);
    BeginObject();
    WriteNamedNumber("length", static_cast<double>(t.duration));
    WriteNamedNumber("timescale", t.timescale);
    if (t.language != 0) {
        char letters[4];
        LanguageLetters(t.language, letters);
        WriteNamedString("language", letters);
    }
    WriteString("sampledescription", false);
    BeginStrictArray(static_cast<uint32_t>(t.descriptions.size()));
    for (const MP4SampleEntry& e : t.descriptions) {
        BeginObject();
        WriteString("sampletype", false);
        WriteFourCC(e.format, true);
        if (t.Usable() && t.isText) {
            WriteNamedNumber("displayflags", e.displayFlags);
            WriteNamedNumber("horizontaljustification", e.horizontalJustification);
            WriteNamedNumber("verticaljustification", e.verticalJustification);
            WriteNamedNumber("backgroundcolor", e.backgroundColor);
            WriteString("defaulttextbox", false);
            BeginObject();
            WriteNamedNumber("top", e.boxTop);
            WriteNamedNumber("left", e.boxLeft);
            WriteNamedNumber("bottom", e.boxBottom);
            WriteNamedNumber("right", e.boxRight);
            EndObject();
            WriteString("defaultstyle", false);
            BeginObject();
            WriteNamedNumber("startchar", e.styleStart);
            WriteNamedNumber("endchar", e.styleEnd);
            WriteNamedNumber("fontid", e.fontId);
            WriteNamedNumber("facestyleflags", e.faceStyle);
            WriteNamedNumber("fontsize", e.fontSize);
            WriteNamedNumber("textcolor", e.textColor);
            EndObject();
            if (!e.fonts.empty()) {
                WriteString("fonttable", false);
                BeginStrictArray(static_cast<uint32_t>(e.fonts.size()));
                for (const MP4Font& f : e.fonts) {
                    BeginObject();
                    WriteNamedNumber("fontid", f.id);
                    WriteNamedString("fontname", f.name.c_str());
                    EndObject();
                }
            }
        }
        EndObject();
    }
    EndObject();
}

uint8_t* MP4DataMessageWriter::BuildOnMetaData(uint32_t* length) {
    const MP4Demuxer& d = *m_demuxer;
    Begin("onMetaData");
    double duration = 0;
    for (uint32_t i = 0; i < d.trackCount(); ++i) {
        const MP4Track& t = d.track(i);
        if (t.Usable() && t.timescale != 0)
            duration = std::max(duration, static_cast<double>(t.duration) / t.timescale);
    }
    WriteNamedNumber("duration", duration);
    WriteNamedNumber("moovposition", static_cast<double>(d.moovPosition()));
    for (uint32_t i = 0; i < d.trackCount(); ++i) {
        const MP4Track& t = d.track(i);
        if (!t.Usable() || t.descriptions.empty()) continue;
        const MP4SampleEntry& e = t.descriptions[0];
        if (e.displayWidth != 0 && e.displayHeight != 0) {
            WriteNamedNumber("width", static_cast<uint32_t>(e.displayWidth));
            WriteNamedNumber("height", static_cast<uint32_t>(e.displayHeight));
            WriteString("videocodecid", false);
            WriteFourCC(e.format, true);
        } else if (e.sampleRate > 0) {
            WriteString("audiocodecid", false);
            WriteFourCC(e.format, true);
        }
    }
    if (d.hasAVCVideo()) {
        WriteNamedNumber("avcprofile", d.track(d.videoTrackIndex()).avcProfile);
        WriteNamedNumber("avclevel", d.track(d.videoTrackIndex()).avcLevel);
    }
    if (d.audioCodec() == MP4Demuxer::kAudioAAC) WriteNamedNumber("aacaot", d.track(d.audioTrackIndex()).aacObjectType);
    for (uint32_t i = 0; i < d.trackCount(); ++i) {
        const MP4Track& t = d.track(i);
        if (!t.Usable()) continue;
        if (t.isVideo) {
            const uint32_t delta = t.timeToSample.empty() ? 0 : t.timeToSample[0].delta;
            WriteNamedNumber("videoframerate", delta == 0 ? 0 : static_cast<double>(t.timescale) / delta);
            if (!t.syncSamples.empty()) {
                WriteString("seekpoints", false);
                BeginStrictArray(static_cast<uint32_t>(t.syncSamples.size()));
                for (const MP4SyncSample& s : t.syncSamples) {
                    BeginObject();
                    WriteNamedNumber("time", std::nearbyint(static_cast<double>(s.time) / t.timescale * 1000) / 1000);
                    WriteNamedNumber("offset", static_cast<double>(s.offset));
                    EndObject();
                }
            }
        } else if (t.isAudio && !t.descriptions.empty()) {
            WriteNamedNumber("audiosamplerate", t.descriptions[0].sampleRate);
            WriteNamedNumber("audiochannels", t.descriptions[0].channels);
        }
    }
    if (d.tagCount() > 0) {
        WriteString("tags", false);
        AppendByte(0x08);
        WriteU32(d.tagCount());
        for (uint32_t i = 0; i < d.tagCount();) {
            uint32_t consumed = 1;
            WriteTag(i, &consumed);
            i += consumed;
        }
        EndObject();
    }
    if (!d.chapters().empty()) {
        WriteString("chapters", false);
        BeginStrictArray(static_cast<uint32_t>(d.chapters().size()));
        for (const MP4Chapter& c : d.chapters()) {
            BeginObject();
            WriteNamedNumber("time", d.movieTimescale() == 0 ? 0 : static_cast<double>(c.start) / d.movieTimescale());
            WriteNamedString("title", c.title.c_str());
            EndObject();
        }
    }
    if (!d.downloadEntries().empty()) {
        WriteString("progressivedownloadinfo", false);
        BeginStrictArray(static_cast<uint32_t>(d.downloadEntries().size()));
        for (const MP4DownloadEntry& e : d.downloadEntries()) {
            BeginObject();
            WriteNamedNumber("rate", e.rate);
            WriteNamedNumber("initialdelay", e.initialDelay);
            EndObject();
        }
    }
    WriteString("trackinfo", false);
    BeginStrictArray(d.trackCount());
    for (uint32_t i = 0; i < d.trackCount(); ++i) WriteTrackInfo(i);
    if (m_amf3) {
        int32_t values[6];
        MatrixValues(d.movieMatrix(), values);
        WriteString("movieHeaderBoxMatrix", false);
        WriteFixedPointArray(values, 6);
        uint32_t videos = 0, spherical = 0;
        for (uint32_t i = 0; i < d.trackCount(); ++i) {
            const MP4Track& t = d.track(i);
            if (t.tablesRead == MP4Track::kTablesRequired && t.isVideo) {
                ++videos;
                if (t.hasSphericalVideo) ++spherical;
            }
        }
        if (videos > 0) {
            WriteString("trackHeaderBoxMatrix", false);
            BeginStrictArray(videos);
            for (uint32_t i = 0; i < d.trackCount(); ++i) {
                const MP4Track& t = d.track(i);
                if (t.tablesRead != MP4Track::kTablesRequired || !t.isVideo) continue;
                MatrixValues(t.matrix, values);
                WriteFixedPointArray(values, 6);
            }
        }
        if (spherical > 0) {
            WriteString("sphericalVideoInfo", false);
            BeginStrictArray(spherical);
            for (uint32_t i = 0; i < d.trackCount(); ++i) {
                const MP4Track& t = d.track(i);
                if (t.tablesRead == MP4Track::kTablesRequired && t.isVideo && t.hasSphericalVideo) {
                    WriteStringBytes(reinterpret_cast<const uint8_t*>(t.sphericalVideo.data()), t.sphericalVideo.size(),
                                     true);
                }
            }
        }
    }
    return Finish(length);
}

uint8_t* MP4DataMessageWriter::BuildOnImageData(uint32_t track, const uint8_t* sample, uint32_t size,
                                                uint32_t* length) {
    *length = 0;
    if (track >= m_demuxer->trackCount()) return nullptr;
    Begin("onImageData");
    WriteNamedNumber("trackid", track);
    if (m_amf3) {
        WriteString("data", false);
        WriteByteArray(sample, size);
    }
    return Finish(length);
}
