#pragma once

#include "mediasdk/kernel/CharClasses.h"
#include "mediasdk/kernel/StringBase.h"

// The SDK's general string: UTF-8 bytes compared, searched and trimmed by code points.
namespace mediasdk::kernel {

class UTF8String : public StringBase<UTF8String, uint8_t> {
public:
    using StringBase::StringBase;
    UTF8String() = default;
    UTF8String(uint64_t length, const char* bytes) : StringBase(length, reinterpret_cast<const uint8_t*>(bytes)) {}

    const char* c_str() const { return reinterpret_cast<const char*>(m_data); }

    // Bytes below 0x80 are copied; a string with any byte above is read as Latin-1.
    static UTF8String fromCString(const char* bytes);
    static UTF8String fromUTF16(const uint16_t* units, uint64_t count);
    // Drops code point 0 and values above U+10FFFF.
    static UTF8String fromRange(const StringRange<UTF8String>& range);
    // Decimal text: a leading "-" for negatives, no leading zeros.
    static UTF8String fromInt(const int32_t& value);

    static int32_t compare(const UTF8String& a, const UTF8String& b);
    int32_t compareCString(const char* bytes) const;
    uint64_t codePointCount() const;
    uint32_t hash() const;

    uint64_t indexOf(const UTF8String& needle, uint64_t start) const;
    uint64_t indexOfCodePoint(uint32_t codePoint, uint64_t start) const;
    uint64_t indexOfCString(const char* bytes, uint64_t start) const;
    bool matchesAt(const UTF8String& needle, uint64_t position) const;
    bool matchesCStringAt(const char* bytes, uint64_t position) const;
    uint64_t lastIndexOfCodePoint(uint32_t codePoint, uint64_t start) const;
    uint64_t lastIndexOfCString(const char* bytes, uint64_t start) const;
    bool endsWithCString(const char* bytes) const;

    static uint64_t nextIndex(const uint8_t* bytes, uint64_t index, uint64_t length);
    static uint32_t codePointAt(const uint8_t* bytes, uint64_t index, uint64_t length, uint64_t* next);

    UTF8String trim() const;
    StringRange<UTF8String> trimmedRange() const;
};

}  // namespace mediasdk::kernel
