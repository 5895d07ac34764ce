#include "mediasdk/sdk/TagDictionary.h"

namespace mediasdk {

namespace {

constexpr size_t kTagHeaderSize = 10;
constexpr size_t kFrameHeaderSize = 10;
constexpr uint8_t kFlagExtendedHeader = 0x40;

bool syncSafe(const uint8_t* p, uint32_t* value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *value = uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
    return true;
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isFrameIdByte(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool TagDictionary::lookup(std::string_view key, std::string* out) const {
    for (const auto& [name, value] : m_attributes) {
        if (name == key) {
            *out = value;
            return true;
        }
    }
    for (const Entry& e : m_entries) {
        if (e.name == key) {
            out->assign(e.bytes.begin(), e.bytes.end());
            return true;
        }
    }
    return false;
}

bool TagDictionary::fromID3Tag(const uint8_t* data, size_t size, TagDictionary* out) {
    if (data == nullptr || size < kTagHeaderSize || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return false;
    const uint8_t version = data[3];
    if (version != 3 && version != 4) return false;
    const uint8_t flags = data[5];
    uint32_t tagSize = 0;
    if (!syncSafe(data + 6, &tagSize)) return false;
    // The frames lie between the header and the end the tag states, never past what arrived.
    size_t end = kTagHeaderSize + size_t(tagSize);
    if (end > size) end = size;
    size_t at = kTagHeaderSize;
    if (flags & kFlagExtendedHeader) {
        if (end - at < 4) return false;
        uint32_t extended = 0;
        if (version == 4) {
            // Its size counts itself.
            if (!syncSafe(data + at, &extended) || extended < 6) return false;
        } else {
            extended = bigEndian32(data + at) + 4;
        }
        if (extended > end - at) return false;
        at += extended;
    }
    out->setAttribute("_dictionaryType", "ID3");
    while (end - at >= kFrameHeaderSize) {
        const uint8_t* header = data + at;
        if (header[0] == 0) break;  // padding
        if (!isFrameIdByte(header[0]) || !isFrameIdByte(header[1]) || !isFrameIdByte(header[2]) ||
            !isFrameIdByte(header[3]))
            break;
        uint32_t frameSize = 0;
        if (version == 4) {
            if (!syncSafe(header + 4, &frameSize)) break;
        } else {
            frameSize = bigEndian32(header + 4);
        }
        at += kFrameHeaderSize;
        if (frameSize > end - at) break;
        out->add(std::string(reinterpret_cast<const char*>(header), 4),
                 std::vector<uint8_t>(data + at, data + at + frameSize));
        at += frameSize;
    }
    return true;
}

TagDictionary TagDictionary::fromCueText(const uint8_t* data, size_t size) {
    constexpr std::string_view kSeparator = "::=";
    TagDictionary out;
    if (data == nullptr) return out;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(at, end - at);
        const size_t separator = pair.find(kSeparator);
        if (separator != std::string_view::npos && separator > 0) {
            const std::string key(pair.substr(0, separator));
            const std::string value(pair.substr(separator + kSeparator.size()));
            out.add(key, std::vector<uint8_t>(value.begin(), value.end()));
            out.setAttribute(key, value);
        }
        at = end + 1;
    }
    return out;
}

}  // namespace mediasdk
