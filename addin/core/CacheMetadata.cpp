#include "core/CacheMetadata.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kFieldCount = 5;
constexpr int64_t kDecimal = 10;

// The leading decimal digits of the text, saturated; 0 without digits.
int64_t LeadingNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int64_t digit = c - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / kDecimal)
            return std::numeric_limits<int64_t>::max();
        value = value * kDecimal + digit;
    }
    return value;
}

}  // namespace

CacheMetadata CacheMetadata::Parse(const char* bytes, size_t size) {
    CacheMetadata metadata;
    std::string fields[kFieldCount];
    size_t at = 0;
    for (int field = 0; field < kFieldCount && bytes != nullptr && at < size; ++field) {
        const void* nul = std::memchr(bytes + at, 0, size - at);
        const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
        fields[field].assign(bytes + at, end - at);
        at = end + 1;
    }
    metadata.shared = fields[0] == "1";
    metadata.lastUse = fields[1];
    metadata.useCount = LeadingNumber(fields[2]);
    metadata.digest = fields[3];
    metadata.originHash = fields[4];
    return metadata;
}

std::string CacheMetadata::Serialize() const {
    std::string out;
    const auto field = [&out](const std::string& text) {
        out += text;
        out += '\0';
    };
    field(shared ? "1" : "0");
    field(lastUse);
    field(std::to_string(useCount));
    field(digest);
    if (originHash.size() == kHashHexLength) field(originHash);
    return out;
}

int64_t CacheMetadata::LastUseMillis() const { return LeadingNumber(lastUse.substr(0, lastUse.find('.'))); }
