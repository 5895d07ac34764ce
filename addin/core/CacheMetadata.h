#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The metadata file beside a cached library: NUL-terminated ASCII fields.
struct CacheMetadata {
    static constexpr size_t kHashHexLength = 64;

    bool shared = false;
    std::string lastUse;  // milliseconds since 1970 in the legacy number form
    int64_t useCount = 0;
    std::string digest;      // 64 hexadecimal digits
    std::string originHash;  // 64 hexadecimal digits, or empty

    // Reads up to five fields from the bytes; what is missing or unreadable stays at its default.
    static CacheMetadata Parse(const char* bytes, size_t size);
    // The fields in their order, each followed by a NUL; the origin hash only when it is whole.
    std::string Serialize() const;
    // The whole milliseconds of the last use: the digits before its first '.'.
    int64_t LastUseMillis() const;
};
