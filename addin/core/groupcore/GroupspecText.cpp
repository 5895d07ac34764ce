#include "core/groupcore/GroupspecText.h"

namespace {
// Nine 7-bit groups fill 63 bits: a longer number cannot be held and is unreadable.
constexpr size_t kMaxVluBytes = 9;
}  // namespace

int groupspecHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> decodeGroupspecHex(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = groupspecHexDigit(digits[i]);
        const int low = groupspecHexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

bool readGroupspecVlu(const std::vector<uint8_t>& bytes, size_t* pos, size_t end, uint64_t* value) {
    uint64_t result = 0;
    for (size_t count = 0; *pos < end && count < kMaxVluBytes; ++count) {
        const uint8_t byte = bytes[(*pos)++];
        result = result << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            *value = result;
            return true;
        }
    }
    return false;
}

std::string encodeGroupspecHex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}
