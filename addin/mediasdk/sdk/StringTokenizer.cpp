#include "mediasdk/sdk/StringTokenizer.h"

namespace mediasdk::kernel {

StringTokenizer::StringTokenizer(const UTF8String& text, const UTF8String& delimiter, DelimiterPredicate predicate)
    : m_text(&text), m_predicate(predicate), m_delimiter(delimiter) {
    m_end = findDelimiter(0);
}

uint64_t StringTokenizer::findDelimiter(uint64_t from) const {
    const uint64_t n = uint64_t(m_text->length());
    for (uint64_t i = from; i < n; ++i) {
        if (m_predicate) {
            if (m_predicate(m_text->data() + i, n - i) != 0) return i;
        } else if (m_delimiter.length() != 0 && m_text->matchesAt(m_delimiter, i)) {
            return i;
        }
    }
    return n;
}

void StringTokenizer::next() {
    const uint64_t n = uint64_t(m_text->length());
    const uint64_t from = m_end < n ? m_end : n;
    uint64_t skip = 0;
    if (m_predicate) {
        if (from < n) skip = m_predicate(m_text->data() + from, n - from);
    } else if (m_delimiter.length() != 0 && m_text->matchesAt(m_delimiter, from)) {
        skip = uint64_t(m_delimiter.length());
    }
    // A predicate that claims more than is left ends the text.
    m_start = skip > n - from ? n : from + skip;
    m_end = findDelimiter(m_start);
}

UTF8String StringTokenizer::token() const {
    return UTF8String::substring(uint64_t(m_text->length()), m_text->data(), m_start, m_end - m_start);
}

}  // namespace mediasdk::kernel
