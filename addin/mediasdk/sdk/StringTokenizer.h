#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk::kernel {

// Splits a string (not copied: it must outlive the tokenizer) at a whole delimiter string, or
// wherever a predicate finds one. The predicate gets the rest of the text and gives the byte length
// of a delimiter at its start, or 0.
class StringTokenizer {
public:
    using DelimiterPredicate = uint64_t (*)(const uint8_t* rest, uint64_t length);

    // The first token: [0, the first delimiter or the length). Empty when the text starts with
    // a delimiter.
    StringTokenizer(const UTF8String& text, const UTF8String& delimiter, DelimiterPredicate predicate = nullptr);

    // Moves to the following token: exactly one delimiter after the current token is skipped (two
    // in a row give an empty token). The text is done when start reaches its length.
    void next();
    bool done() const { return m_start >= uint64_t(m_text->length()); }

    uint64_t start() const { return m_start; }
    uint64_t end() const { return m_end; }
    UTF8String token() const;

protected:
    // The first offset at or after from where a delimiter matches, or the text's length.
    uint64_t findDelimiter(uint64_t from) const;

    uint64_t m_start = 0;
    uint64_t m_end = 0;
    const UTF8String* m_text;
    DelimiterPredicate m_predicate;
    UTF8String m_delimiter;
};

}  // namespace mediasdk::kernel
