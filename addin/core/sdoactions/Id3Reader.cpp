#include "core/sdoactions/Id3Reader.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

constexpr uint8_t kRefusedTagFlags = 0x2F;  // unknown bits, and the experimental flag
constexpr uint8_t kTagUnsync = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;

// Frame flags of version 3 (the two bytes as one word).
constexpr uint16_t kV3Compressed = 0x0080;
constexpr uint16_t kV3Encrypted = 0x0040;
constexpr uint16_t kV3Grouped = 0x0020;
constexpr uint16_t kV3Unknown = 0x1F1F;
// Frame flags of version 4.
constexpr uint16_t kV4Grouped = 0x0040;
constexpr uint16_t kV4Compressed = 0x0008;
constexpr uint16_t kV4Encrypted = 0x0004;
constexpr uint16_t kV4Unsync = 0x0002;
constexpr uint16_t kV4DataLength = 0x0001;
constexpr uint16_t kV4Unknown = 0x8FB0;

enum TextEncoding : int32_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16BE = 2, kUtf8 = 3 };

void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

uint32_t Syncsafe(const uint8_t* b) {
    return (uint32_t{b[0] & 0x7Fu} << 21) | (uint32_t{b[1] & 0x7Fu} << 14) | (uint32_t{b[2] & 0x7Fu} << 7) |
           (b[3] & 0x7Fu);
}

}  // namespace

std::vector<uint8_t> Id3Resync(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i)
        if (!(data[i] == 0x00 && i > 0 && data[i - 1] == 0xFF)) out.push_back(data[i]);
    return out;
}

int32_t Id3Reader::ReadHeader(const uint8_t* data, int32_t length) {
    m_tag.clear();
    m_pos = 0;
    m_tagSize = -1;
    m_version = 4;
    m_previous = 0;
    m_unsync = false;
    m_ended = true;
    if (data == nullptr || length < kHeaderSize || std::memcmp(data, "ID3", 3) != 0) return -1;
    const uint8_t version = data[3];
    if (version < 2 || version > 4) return -1;
    const uint8_t flags = data[5];
    if (flags & kRefusedTagFlags) return -1;
    const uint32_t size = Syncsafe(data + 6) + kHeaderSize;
    if (size > static_cast<uint32_t>(kMaxTagSize)) return -1;  // damaged, or more than is read
    m_version = version;
    m_tagSize = static_cast<int32_t>(size);
    m_unsync = (flags & kTagUnsync) != 0;
    const size_t present = std::min<size_t>(size, static_cast<size_t>(length)) - kHeaderSize;
    const uint8_t* body = data + kHeaderSize;
    // Version 3 unsynchronises the whole tag, sizes included; version 4 each frame on its own.
    if (m_version == 3 && m_unsync)
        m_tag = Id3Resync(body, present);
    else
        m_tag.assign(body, body + present);
    m_ended = m_version == 2;
    if (flags & kTagExtendedHeader) {
        uint32_t extended = 0;
        if (m_version == 3) {
            // Its size leaves out the four size bytes.
            if (!ReadInt(4, false, &extended)) return m_ended = true, m_tagSize;
        } else if (m_version == 4) {
            // Its size counts them.
            if (!ReadSyncsafe(&extended) || extended < 4) return m_ended = true, m_tagSize;
            extended -= 4;
        }
        if (extended > m_tag.size() - m_pos) return m_ended = true, m_tagSize;
        m_pos += extended;
    }
    return m_tagSize;
}

bool Id3Reader::ReadByte(bool unsync, uint8_t* out) {
    if (m_pos >= m_tag.size()) return false;
    uint8_t b = m_tag[m_pos++];
    if (unsync && m_previous == 0xFF && b == 0x00) {
        if (m_pos >= m_tag.size()) return false;
        b = m_tag[m_pos++];
    }
    m_previous = b;
    *out = b;
    return true;
}

bool Id3Reader::ReadInt(int32_t count, bool unsync, uint32_t* out) {
    if (count < 1 || count > 4) return false;
    const size_t start = m_pos;
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (!ReadByte(unsync, &b)) {
            m_pos = start;
            return false;
        }
        value = (value << 8) | b;
    }
    *out = value;
    return true;
}

bool Id3Reader::ReadBytes(int32_t count, uint8_t* destination, bool unsync) {
    if (count < 0) return false;
    const size_t start = m_pos;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadByte(unsync, &destination[i])) {
            m_pos = start;
            return false;
        }
    }
    return true;
}

bool Id3Reader::ReadSyncsafe(uint32_t* out) {
    uint8_t b[4];
    if (!ReadBytes(4, b, false)) return false;
    *out = Syncsafe(b);
    return true;
}

void Id3Reader::Decode(const uint8_t* text, size_t length, int32_t encoding, size_t* consumed, std::string* out) {
    size_t i = 0;
    if (encoding == kLatin1 || encoding == kUtf8) {
        for (; i < length && text[i] != 0; ++i) {
            if (encoding == kUtf8)
                out->push_back(static_cast<char>(text[i]));
            else
                AppendUtf8(text[i], out);
        }
        *consumed = std::min(length, i + 1);
        return;
    }
    bool little = false;
    if (encoding == kUtf16Bom && length >= 2) {
        if (text[0] == 0xFF && text[1] == 0xFE)
            little = true, i = 2;
        else if (text[0] == 0xFE && text[1] == 0xFF)
            i = 2;
    }
    uint32_t high = 0;
    for (; i + 1 < length; i += 2) {
        const uint32_t unit = little ? (text[i] | (text[i + 1] << 8)) : ((text[i] << 8) | text[i + 1]);
        if (unit == 0) {
            i += 2;
            break;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // Only a pair makes a code point; a lone half is dropped.
            if (high != 0) AppendUtf8((high - 0xD800) * 1024 + (unit - 0xDC00) + 0x10000, out);
            high = 0;
            continue;
        }
        high = 0;
        AppendUtf8(unit, out);
    }
    *consumed = std::min(length, i);
}

bool Id3Reader::NextFrame(std::string* id, std::string* text, std::string* description) {
    while (!m_ended) {
        char name[5] = {};
        if (!ReadBytes(4, reinterpret_cast<uint8_t*>(name), false) || name[0] == 0) break;
        uint32_t size = 0;
        if (!(m_version == 4 ? ReadSyncsafe(&size) : ReadInt(4, false, &size))) break;
        uint32_t flags = 0;
        if (!ReadInt(2, false, &flags)) break;
        // A frame that claims more than the tag holds, or more than is read, damages the tag.
        if (size > m_tag.size() - m_pos || size > static_cast<uint32_t>(kMaxFrameSize)) break;
        const uint8_t* frame = m_tag.data() + m_pos;
        m_pos += size;
        m_previous = 0;
        const std::string frameId(name, 4);
        const bool wanted = name[0] == 'T' || name[0] == 'W' || frameId == "COMM";
        if (!wanted || size == 0) continue;

        size_t at = 0;
        bool compressed = false, unsync = false, skip = false;
        uint32_t inflated = 0;
        const auto extra = [&](size_t count, uint32_t* value) {
            if (size - at < count) return false;
            uint32_t v = 0;
            for (size_t k = 0; k < count; ++k) v = (v << 8) | frame[at + k];
            at += count;
            if (value != nullptr) *value = v;
            return true;
        };
        bool ok = true;
        if (m_version == 3) {
            skip = (flags & kV3Unknown) || (flags & kV3Encrypted);
            compressed = flags & kV3Compressed;
            if (compressed) ok = extra(4, &inflated);
            if (ok && (flags & kV3Encrypted)) ok = extra(1, nullptr);
            if (ok && (flags & kV3Grouped)) ok = extra(1, nullptr);
        } else {
            skip = (flags & kV4Unknown) || (flags & kV4Encrypted);
            compressed = flags & kV4Compressed;
            unsync = m_unsync || (flags & kV4Unsync);
            if (flags & kV4Grouped) ok = extra(1, nullptr);
            if (ok && (flags & kV4Encrypted)) ok = extra(1, nullptr);
            inflated = size;
            if (ok && (flags & kV4DataLength)) {
                ok = size - at >= 4;
                if (ok) inflated = Syncsafe(frame + at), at += 4;
            }
        }
        if (!ok || skip) continue;
        std::vector<uint8_t> body =
            unsync ? Id3Resync(frame + at, size - at) : std::vector<uint8_t>(frame + at, frame + size);
        if (compressed) {
            if (inflated > static_cast<uint32_t>(kMaxFrameSize)) break;
            std::vector<uint8_t> out(inflated);
            uLongf outLength = inflated;
            // Reading ends at a frame that does not inflate to the size it announces.
            if (uncompress(out.data(), &outLength, body.data(), static_cast<uLong>(body.size())) != Z_OK ||
                outLength != inflated)
                break;
            body = std::move(out);
        }
        const bool userDefined = frameId.compare(1, 3, "XXX") == 0;
        const bool comment = frameId == "COMM";
        // URL frames are Latin-1 with no encoding byte, except the user-defined one.
        const bool plainUrl = name[0] == 'W' && !userDefined;
        size_t pos = 0;
        int32_t encoding = kLatin1;
        if (!plainUrl) {
            if (body.empty() || body[0] > kUtf8) continue;
            encoding = body[0];
            pos = 1;
        }
        if (comment) {
            if (body.size() - pos < 3) continue;
            pos += 3;  // the language
        }
        std::string described, value;
        if (userDefined || comment) {
            size_t used = 0;
            Decode(body.data() + pos, body.size() - pos, encoding, &used, &described);
            pos += used;
        }
        size_t used = 0;
        Decode(body.data() + pos, body.size() - pos, frameId == "WXXX" ? kLatin1 : encoding, &used, &value);
        *id = frameId;
        *text = std::move(value);
        if (description != nullptr) *description = std::move(described);
        return true;
    }
    m_ended = true;
    return false;
}
