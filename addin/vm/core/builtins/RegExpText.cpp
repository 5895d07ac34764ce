#include "vm/core/builtins/RegExpText.h"

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"

namespace {

// The length of a well-formed UTF-8 sequence at p (overlong forms and stray bytes are 1).
int32_t sequenceAt(const std::string& b, size_t p) {
    const auto lead = static_cast<uint8_t>(b[p]);
    int32_t n = lead < 0x80                   ? 1
                : lead >= 0xC2 && lead < 0xE0 ? 2
                : lead >= 0xE0 && lead < 0xF0 ? 3
                : lead >= 0xF0 && lead < 0xF5 ? 4
                                              : 1;
    if (p + static_cast<size_t>(n) > b.size()) return 1;
    for (int32_t i = 1; i < n; ++i) {
        if ((static_cast<uint8_t>(b[p + static_cast<size_t>(i)]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

}  // namespace

RegExpText::RegExpText(String* s) {
    {
        StringUtf8Buffer utf8(s);
        m_bytes.assign(utf8.c_str(), static_cast<size_t>(utf8.length()));
    }
    const int32_t units = s != nullptr ? s->length() : 0;
    m_units = units;
    if (static_cast<int32_t>(m_bytes.size()) == units) return;
    m_unitOfByte.assign(m_bytes.size() + 1, 0);
    m_byteOfUnit.assign(static_cast<size_t>(units) + 1, 0);
    size_t p = 0;
    int32_t u = 0;
    while (p < m_bytes.size()) {
        const int32_t n = sequenceAt(m_bytes, p);
        const int32_t width = n == 4 ? 2 : 1;
        for (int32_t i = 0; i < n; ++i) m_unitOfByte[p + static_cast<size_t>(i)] = u;
        for (int32_t i = 0; i < width && u + i <= units; ++i) {
            m_byteOfUnit[static_cast<size_t>(u + i)] = static_cast<int32_t>(p) + (i == 0 ? 0 : n);
        }
        p += static_cast<size_t>(n);
        u += width;
    }
    m_unitOfByte[m_bytes.size()] = u;
    if (u <= units) m_byteOfUnit[static_cast<size_t>(u)] = static_cast<int32_t>(m_bytes.size());
}

int32_t RegExpText::unitIndex(int32_t byteOffset) const {
    if (byteOffset <= 0) return 0;
    if (byteOffset > length()) byteOffset = length();
    return ascii() ? byteOffset : m_unitOfByte[static_cast<size_t>(byteOffset)];
}

int32_t RegExpText::byteOffset(int32_t unitIndex) const {
    if (unitIndex < 0 || unitIndex > m_units) return -1;
    return ascii() ? unitIndex : m_byteOfUnit[static_cast<size_t>(unitIndex)];
}

int32_t RegExpText::characterLength(int32_t p) const {
    if (p < 0 || p >= length()) return 1;
    return sequenceAt(m_bytes, static_cast<size_t>(p));
}
