#include "zvmglue/medianet/LoadedContent.h"

#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"

namespace zvmglue {
namespace {

constexpr size_t kMovieLengthOffset = 4;
constexpr size_t kPngWidthOffset = 16;  // after the signature, the IHDR length and its type
constexpr size_t kGifWidthOffset = 6;
// JPEG start-of-frame markers carry the size; C4, C8 and CC are other segments.
bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

uint32_t Big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Little32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadJpegSize(const uint8_t* bytes, size_t length, ContentExtent* out) {
    size_t pos = 2;
    while (pos + 4 <= length) {
        if (bytes[pos] != 0xFF) return false;
        const uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const size_t segment = Big16(bytes + pos + 2);
        if (segment < 2) return false;
        if (IsStartOfFrame(marker)) {
            if (pos + 9 > length) return false;
            out->height = Big16(bytes + pos + 5);
            out->width = Big16(bytes + pos + 7);
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // the image data before any frame header
        pos += 2 + segment;
    }
    return false;
}

}  // namespace

bool ReadContentExtent(const uint8_t* bytes, size_t length, ContentExtent* out) {
    *out = ContentExtent{};
    if (bytes == nullptr) return false;
    const int32_t sniffed = ScriptPlayer::SniffContent(bytes, static_cast<int32_t>(length > 64 ? 64 : length));
    out->kind = sniffed;
    switch (sniffed) {
    case kContentMovie:
        if (length < kMovieLengthOffset + 4) return false;
        out->declaredLength = Little32(bytes + kMovieLengthOffset);
        return true;
    case kContentPng:
        if (length < kPngWidthOffset + 8) return false;
        if (Big32(bytes + kPngWidthOffset) > INT32_MAX || Big32(bytes + kPngWidthOffset + 4) > INT32_MAX) return false;
        out->width = static_cast<int32_t>(Big32(bytes + kPngWidthOffset));
        out->height = static_cast<int32_t>(Big32(bytes + kPngWidthOffset + 4));
        return true;
    case kContentGif:
        if (length < kGifWidthOffset + 4) return false;
        out->width = Little16(bytes + kGifWidthOffset);
        out->height = Little16(bytes + kGifWidthOffset + 2);
        return true;
    case kContentJpeg: return ReadJpegSize(bytes, length, out);
    default: return false;
    }
}

bool IsAttachmentResponse(const char* headers, size_t length) {
    static constexpr char kName[] = "content-disposition";
    static constexpr char kType[] = "attachment";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto startsWith = [&](size_t at, size_t end, const char* word, size_t n) {
        if (end - at < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (lower(headers[at + i]) != word[i]) return false;
        return true;
    };
    for (size_t line = 0; line < length;) {
        size_t end = line;
        while (end < length && headers[end] != '\r' && headers[end] != '\n') ++end;
        size_t at = line;
        if (startsWith(at, end, kName, sizeof kName - 1)) {
            at += sizeof kName - 1;
            while (at < end && (headers[at] == ' ' || headers[at] == '\t')) ++at;
            if (at < end && headers[at] == ':') {
                ++at;
                while (at < end && (headers[at] == ' ' || headers[at] == '\t')) ++at;
                if (startsWith(at, end, kType, sizeof kType - 1)) {
                    at += sizeof kType - 1;
                    if (at == end || headers[at] == ';' || headers[at] == ' ' || headers[at] == '\t') return true;
                }
            }
        }
        line = end + 1;
    }
    return false;
}

bool ContentExtentAllowed(const ContentExtent& extent) {
    if (extent.kind == kContentMovie) return extent.declaredLength >= 0 && extent.declaredLength <= kMaxContentBytes;
    if (extent.width < 0 || extent.height < 0) return false;
    return static_cast<int64_t>(extent.width) * extent.height <= kMaxImagePixels;
}

}  // namespace zvmglue
