#include "mediasdk/demux/isobox/SampleFormats.h"

#include <cstdio>
#include <string>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MP4Records.h"

namespace mediasdk::isobox {

int32_t codecIdForFormat(uint32_t format) {
    switch (format) {
    case fourcc("amf0"): return kMP4Amf0;
    case fourcc("amf3"): return kMP4Amf3;
    case fourcc("VP60"):
    case fourcc("VP61"):
    case fourcc("VP62"):
    case fourcc("VP6F"): return kMP4VP6;
    case fourcc("VP6A"): return kMP4VP6Alpha;
    case fourcc("avc1"):
    case fourcc("avc3"):
    case fourcc("H264"):
    case fourcc("h264"): return kMP4AVC;
    case fourcc("hev1"):
    case fourcc("hvc1"): return kMP4HEVC;
    case fourcc(".mp3"): return kMP4MP3;
    case fourcc("mp4a"): return kMP4AAC;
    case fourcc("text"):
    case fourcc("tx3g"): return kMP4Text;
    case fourcc("gif "):
    case fourcc("jpeg"):
    case fourcc("png "): return kMP4Image;
    case fourcc("ac-3"): return kMP4AC3;
    case fourcc("ec-3"): return kMP4EAC3;
    case fourcc("dtsc"): return kMP4DTSC;
    case fourcc("dtse"): return kMP4DTSE;
    case fourcc("dtsh"): return kMP4DTSH;
    case fourcc("dtsl"): return kMP4DTSL;
    default: return kMP4Unknown;
    }
}

bool isVideoCodecId(int32_t id) {
    return id == kMP4VP6 || id == kMP4VP6Alpha || id == kMP4AVC || id == kMP4HEVC || id == kMP4Image;
}

bool isAvcFormat(uint32_t f) {
    return f == fourcc("avc1") || f == fourcc("avc3") || f == fourcc("H264") || f == fourcc("h264");
}

bool isHevcFormat(uint32_t f) { return f == fourcc("hev1") || f == fourcc("hvc1"); }

bool isAacFormat(uint32_t f) { return f == fourcc("mp4a") || f == fourcc("aac "); }

namespace {
void copyOut(const std::string& text, char* out, size_t room) {
    if (room == 0) return;
    const size_t n = text.size() < room - 1 ? text.size() : room - 1;
    text.copy(out, n);
    out[n] = '\0';
}

std::string formatText(uint32_t format) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((format >> (24 - 8 * i)) & 0xFF);
    return s;
}
}  // namespace

bool avcCodecString(uint32_t format, const uint8_t* c, size_t size, char* out, size_t room) {
    if (size < 4) return false;
    char text[32];
    std::snprintf(text, sizeof text, "%s.%02x%02x%02x", format == fourcc("avc3") ? "avc3" : "avc1", c[1], c[2], c[3]);
    copyOut(text, out, room);
    return true;
}

bool hevcCodecString(uint32_t format, const uint8_t* c, size_t size, char* out, size_t room) {
    if (size < 13) return false;
    static const char* const kSpaces[] = {"", "A", "B", "C"};
    uint32_t flags = (uint32_t(c[2]) << 24) | (uint32_t(c[3]) << 16) | (uint32_t(c[4]) << 8) | c[5];
    uint32_t reversed = 0;
    for (int i = 0; i < 32; ++i) reversed |= ((flags >> i) & 1u) << (31 - i);
    char buffer[32];
    std::string text = formatText(format) + ".";
    std::snprintf(buffer, sizeof buffer, "%s%u.%x.%c%u", kSpaces[c[1] >> 6], unsigned(c[1] & 0x1F), reversed,
                  (c[1] & 0x20) ? 'H' : 'L', unsigned(c[12]));
    text += buffer;
    int last = 6;
    for (int i = 7; i <= 11; ++i)
        if (c[i] != 0) last = i;
    for (int i = 6; i <= last; ++i) {
        std::snprintf(buffer, sizeof buffer, ".%02X", c[i]);
        text += buffer;
    }
    copyOut(text, out, room);
    return true;
}

void aacCodecString(uint32_t objectTypeIndication, uint32_t audioObjectType, char* out, size_t room) {
    char text[32];
    std::snprintf(text, sizeof text, "mp4a.%02x.%u", objectTypeIndication & 0xFF, audioObjectType);
    copyOut(text, out, room);
}

}  // namespace mediasdk::isobox
