#pragma once

#include "mediasdk/kernel/CharClasses.h"
#include "mediasdk/kernel/StringBase.h"

// 16-bit strings: module names and paths inside the kernel, text for the caption layout.
namespace mediasdk::kernel {

class UTF16String : public StringBase<UTF16String, uint16_t> {
public:
    using StringBase::StringBase;
    UTF16String() = default;

    // Each byte widened to one unit (Latin-1).
    static UTF16String fromCString(const char* bytes);
    static UTF16String fromUTF8(uint64_t length, const uint8_t* bytes);
    static UTF16String fromRange(const StringRange<UTF16String>& range);
    // Copy made code point by code point (a high surrogate in the last position is dropped).
    UTF16String normalizedCopy() const;

    static int32_t compare(const UTF16String& a, const UTF16String& b);
    int32_t compareCString(const char* bytes) const;
    uint64_t indexOfCodePoint(uint32_t codePoint, uint64_t start) const;
    bool matchesAt(const UTF16String& needle, uint64_t position) const;

    static uint64_t nextIndex(const uint16_t* units, uint64_t index, uint64_t count);
    static uint64_t previousIndex(const uint16_t* units, uint64_t index);
    static uint32_t codePointAt(const uint16_t* units, uint64_t index, uint64_t count, uint64_t* next = nullptr);
    static uint64_t boundedLength(const uint16_t* units, uint64_t limit);

    UTF16String trim() const;
};

// Splits a string at a delimiter string or where a predicate matches (the predicate answers the
// match length at the start of the remaining text, 0 for none). Adjacent delimiters give an empty
// token; the caller stops when start() reaches the string's length.
class UTF16Tokenizer {
public:
    using Predicate = uint64_t (*)(const uint16_t* units, uint64_t count);

    void init(const UTF16String* string, const UTF16String& delimiter);
    void init(const UTF16String* string, Predicate predicate);
    void next();

    uint64_t start() const { return m_start; }
    uint64_t end() const { return m_end; }
    UTF16String token() const;

private:
    uint64_t matchAt(uint64_t index) const;
    void findEnd();

    uint64_t m_start = 0;
    uint64_t m_end = 0;
    const UTF16String* m_string = nullptr;
    Predicate m_predicate = nullptr;
    UTF16String m_delimiter;
};

}  // namespace mediasdk::kernel
