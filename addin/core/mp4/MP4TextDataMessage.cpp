#include "core/mp4/MP4DataMessageWriter.h"

#include <algorithm>

namespace {

// Big-endian fields of a text sample; a field cut short by the sample's end takes the bytes
// present.
uint64_t Field(const uint8_t* p, uint64_t at, uint64_t end, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes && at + i < end; ++i) v = (v << 8) | p[at + i];
    return v;
}

}  // namespace

bool MP4DataMessageWriter::WriteTextModifiers(const uint8_t* s, uint32_t size, uint32_t start) {
    const double timescale = m_demuxer->movieTimescale() == 0 ? 1 : m_demuxer->movieTimescale();
    uint64_t at = start;
    while (at < size) {
        // A header the sample's end cuts short reads as the bytes present: trailing zero bytes end
        // the list like a size of 0.
        uint64_t boxSize = Field(s, at, size, 4);
        const uint32_t type = static_cast<uint32_t>(Field(s, at + 4, size, 4));
        uint64_t header = 8;
        if (boxSize == 0) break;
        if (boxSize == 1) {
            boxSize = Field(s, at + 8, size, 8);
            header = 16;
            if (boxSize < 16) return false;
        } else if (boxSize < 8) {
            return false;
        }
        // A box that claims more than the sample holds gives what its fields find in the sample,
        // and ends the list.
        const uint64_t end = boxSize > size - at ? size : at + boxSize;
        const uint64_t p = std::min<uint64_t>(at + header, end);
        const uint64_t left = end - p;
        auto u16 = [&](uint64_t o) { return static_cast<double>(Field(s, p + o, end, 2)); };
        auto u32 = [&](uint64_t o) { return static_cast<double>(Field(s, p + o, end, 4)); };
        auto startEnd = [&](const char* key) {
            WriteString(key, false);
            BeginObject();
            WriteNamedNumber("startchar", u16(0));
            WriteNamedNumber("endchar", u16(2));
            EndObject();
        };
        switch (type) {
        case FourCC("styl"): {
            if (left < 2) return false;
            const uint64_t count = Field(s, p, end, 2);
            if (left < 2 + 12 * count) return false;
            WriteString("style", false);
            BeginStrictArray(static_cast<uint32_t>(count));
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t r = 2 + 12 * i;
                BeginObject();
                WriteNamedNumber("startchar", u16(r));
                WriteNamedNumber("endchar", u16(r + 2));
                WriteNamedNumber("fontid", u16(r + 4));
                WriteNamedNumber("facestyleflags", static_cast<double>(Field(s, p + r + 6, end, 1)));
                WriteNamedNumber("fontsize", static_cast<double>(Field(s, p + r + 7, end, 1)));
                WriteNamedNumber("textcolor", u32(r + 8));
                EndObject();
            }
            break;
        }
        case FourCC("hlit"):
            if (left < 4) return false;
            startEnd("highlight");
            break;
        case FourCC("hclr"):
            if (left < 4) return false;
            WriteNamedNumber("highlightcolor", u32(0));
            break;
        case FourCC("krok"): {
            if (left < 6) return false;
            const uint64_t count = Field(s, p + 4, end, 2);
            if (left < 6 + 8 * count) return false;
            WriteString("karaoke", false);
            BeginObject();
            WriteNamedNumber("starttime", u32(0) / timescale);
            WriteString("highlight", false);
            BeginStrictArray(static_cast<uint32_t>(count));
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t r = 6 + 8 * i;
                BeginObject();
                WriteNamedNumber("endtime", u32(r) / timescale);
                WriteNamedNumber("startchar", u16(r + 4));
                WriteNamedNumber("endchar", u16(r + 6));
                EndObject();
            }
            EndObject();
            break;
        }
        case FourCC("dlay"):
            if (left < 4) return false;
            WriteNamedNumber("scrolldelay", u32(0) / timescale);
            break;
        case FourCC("href"): {
            if (left < 5) return false;
            const uint64_t urlLength = Field(s, p + 4, end, 1);
            if (5 + urlLength + 1 > left) return false;
            const uint64_t altLength = Field(s, p + 5 + urlLength, end, 1);
            if (6 + urlLength + altLength > left) return false;
            WriteString("hypertext", false);
            BeginObject();
            WriteNamedNumber("startchar", u16(0));
            WriteNamedNumber("endchar", u16(2));
            WriteString("url", false);
            WriteStringBytes(s + p + 5, urlLength, true);
            WriteString("alt", false);
            WriteStringBytes(s + p + 6 + urlLength, altLength, true);
            EndObject();
            break;
        }
        case FourCC("tbox"):
            if (left < 8) return false;
            WriteString("textbox", false);
            BeginObject();
            WriteNamedNumber("top", u16(0));
            WriteNamedNumber("left", u16(2));
            WriteNamedNumber("bottom", u16(4));
            WriteNamedNumber("right", u16(6));
            EndObject();
            break;
        case FourCC("blnk"):
            if (left < 4) return false;
            startEnd("blink");
            break;
        case FourCC("twrp"):
            if (left < 1) return false;
            WriteNamedNumber("wrapflag", static_cast<double>(Field(s, p, end, 1)));
            break;
        case FourCC("drpo"):
            if (left < 4) return false;
            WriteNamedNumber("dropshadowoffsetx", static_cast<int16_t>(Field(s, p, end, 2)));
            WriteNamedNumber("dropshadowoffsety", static_cast<int16_t>(Field(s, p + 2, end, 2)));
            break;
        case FourCC("drpt"):
            if (left < 2) return false;
            WriteNamedNumber("dropshadowalpha", u16(0));
            break;
        default: break;
        }
        at = end;
    }
    return true;
}

uint8_t* MP4DataMessageWriter::BuildOnTextData(uint32_t track, const uint8_t* sample, uint32_t size, uint32_t* length) {
    *length = 0;
    if (track >= m_demuxer->trackCount()) return nullptr;
    Begin("onTextData");
    WriteNamedNumber("trackid", track);
    uint32_t at = 0;
    WriteString("text", false);
    if (size >= 2) {
        const uint32_t textLength = std::min<uint32_t>(static_cast<uint32_t>(Field(sample, 0, size, 2)), size - 2);
        WriteStringBytes(sample + 2, textLength, true);
        at = 2 + textLength;
    } else {
        WriteString("", true);
        at = size;
    }
    if (!WriteTextModifiers(sample, size, at)) {
        Init();
        return nullptr;
    }
    return Finish(length);
}
