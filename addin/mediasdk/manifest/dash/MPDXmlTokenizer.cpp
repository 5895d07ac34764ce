#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

#include <cstdlib>
#include <cstring>

namespace mediasdk {

namespace {
constexpr uint32_t kLargestCodePoint = 0x10FFFF;

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool sameNoCase(const char* a, uint32_t n, const char* b) {
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] == 0 || lower(a[i]) != lower(b[i])) return false;
    return b[n] == 0;
}

// Whether [p, end) starts with `prefix`, letters compared without case.
bool startsNoCase(const char* p, const char* end, const char* prefix) {
    for (; *prefix != 0; ++p, ++prefix)
        if (p >= end || lower(*p) != lower(*prefix)) return false;
    return true;
}

const char* find(const char* p, const char* end, const char* needle) {
    const size_t n = std::strlen(needle);
    for (; p + n <= end; ++p)
        if (std::memcmp(p, needle, n) == 0) return p;
    return nullptr;
}

char* copyText(const char* p, uint32_t n) {
    char* out = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(out, p, n);
    out[n] = 0;
    return out;
}

void setName(XmlToken* t, const char* p, uint32_t n, const uint8_t* references, bool decode) {
    char* target = n < XmlToken::kInlineLimit ? t->inlineArea : static_cast<char*>(std::malloc(n + 1));
    std::memcpy(target, p, n);
    target[n] = 0;
    if (decode) n = MPDXmlTokenizer::decodeReferences(target, n, references);
    t->name = target;
    t->nameLength = n;
}

uint32_t collapse(char* s, uint32_t n) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < n;) {
        if (isSpace(s[i])) {
            while (i < n && isSpace(s[i])) ++i;
            s[out++] = ' ';
        } else {
            s[out++] = s[i++];
        }
    }
    s[out] = 0;
    return out;
}

uint32_t writeUTF8(char* out, uint32_t c) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A numeric reference [r, r + n) (the text after "&" up to ";"): true with its value (-1 when
// it names no character) when it reads as one.
bool numericReference(const char* r, uint32_t n, int64_t* value) {
    uint32_t j = 1;  // after '#'
    bool hex = false;
    while (j < n && isSpace(r[j])) ++j;
    if (j < n && r[j] == 'x') {
        hex = true;
        ++j;
        while (j < n && isSpace(r[j])) ++j;
    }
    bool negative = false;
    if (j < n && (r[j] == '+' || r[j] == '-')) negative = r[j++] == '-';
    int64_t v = 0;
    uint32_t digits = 0;
    for (; j < n && digitValue(r[j], hex) >= 0; ++j, ++digits)
        if (v <= int64_t(kLargestCodePoint)) v = v * (hex ? 16 : 10) + digitValue(r[j], hex);
    if (digits == 0 || j != n) return false;
    const bool character = !negative && v >= 1 && v <= int64_t(kLargestCodePoint) && !(v >= 0xD800 && v <= 0xDFFF);
    *value = character ? v : -1;
    return true;
}
}  // namespace

void XmlToken::clear() {
    if (name != nullptr && name != inlineArea) std::free(name);
    name = nullptr;
    nameLength = 0;
    while (attributes != nullptr) {
        XmlAttribute* a = attributes;
        attributes = a->next;
        std::free(a->name);
        std::free(a->value);
        std::free(a);
    }
    kind = kXmlNone;
    selfClosing = false;
}

const char* XmlToken::attribute(const char* wanted) const {
    for (const XmlAttribute* a = attributes; a != nullptr; a = a->next)
        if (sameNoCase(a->name, uint32_t(std::strlen(a->name)), wanted)) return a->value;
    return nullptr;
}

void MPDXmlTokenizer::reset() {
    if (m_ownsBuffer) std::free(const_cast<char*>(m_buffer));
    m_buffer = m_cursor = m_end = nullptr;
    m_error = 0;
    m_ownsBuffer = false;
}

void MPDXmlTokenizer::open(const char* text, bool numericReferences, bool copy, bool skipWhitespace, int32_t length) {
    reset();
    m_numericReferences = numericReferences;
    m_skipWhitespace = skipWhitespace;
    if (text == nullptr) return;
    const size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (copy) {
        m_buffer = copyText(text, uint32_t(n));
        m_ownsBuffer = true;
    } else {
        m_buffer = text;
    }
    m_cursor = m_buffer;
    m_end = m_buffer + n;
}

uint32_t MPDXmlTokenizer::decodeReferences(char* s, uint32_t n, const uint8_t* references) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < n;) {
        if (s[i] != '&') {
            s[out++] = s[i++];
            continue;
        }
        uint32_t semi = i + 1;
        while (semi < n && s[semi] != ';') ++semi;
        if (semi >= n) {
            s[out++] = s[i++];
            continue;
        }
        const char* r = s + i + 1;
        const uint32_t len = semi - i - 1;
        int64_t value = 0;
        if (len != 0 && r[0] == '#' && numericReference(r, len, &value)) {
            // The character's UTF-8 never takes more room than its reference.
            char bytes[4];
            const uint32_t k = value > 0 ? writeUTF8(bytes, uint32_t(value)) : 0;
            std::memcpy(s + out, bytes, k);
            out += k;
            i = semi + 1;
            continue;
        }
        bool replaced = false;
        for (const uint8_t* e = references; e != nullptr && *e != 0;) {
            const char* entry = reinterpret_cast<const char*>(e + 1);
            if (sameNoCase(r, len, entry)) {
                s[out++] = char(*e);
                replaced = true;
                break;
            }
            e = reinterpret_cast<const uint8_t*>(entry + std::strlen(entry) + 1);
        }
        if (replaced) {
            i = semi + 1;
        } else {
            s[out++] = s[i++];
        }
    }
    s[out] = 0;
    return out;
}

int32_t MPDXmlTokenizer::next(XmlToken* token, const uint8_t* references) {
    for (;;) {
        token->clear();
        if (m_cursor == nullptr || m_cursor >= m_end) return kXmlEnd;
        if (m_skipWhitespace) {
            while (m_cursor < m_end && isSpace(*m_cursor)) ++m_cursor;
            if (m_cursor >= m_end) return kXmlEnd;
        }
        if (m_end - m_cursor >= 3 && std::memcmp(m_cursor, "\xEF\xBB\xBF", 3) == 0) m_cursor += 3;
        if (m_cursor >= m_end) return kXmlEnd;
        if (*m_cursor != '<') {
            const char* lt = static_cast<const char*>(std::memchr(m_cursor, '<', size_t(m_end - m_cursor)));
            if (lt == nullptr) {
                m_cursor = m_end;
                return kXmlEnd;
            }
            setName(token, m_cursor, uint32_t(lt - m_cursor), references, false);
            if (collapseWhitespace) token->nameLength = collapse(token->name, token->nameLength);
            token->nameLength = decodeReferences(token->name, token->nameLength, references);
            token->kind = kXmlText;
            m_cursor = lt;
            return kXmlToken;
        }
        if (startsNoCase(m_cursor, m_end, "<?xml")) {
            const char* close = find(m_cursor, m_end, "?>");
            if (close == nullptr) return kXmlOpenDeclaration;
            setName(token, m_cursor, uint32_t(close + 2 - m_cursor), references, false);
            token->kind = kXmlDeclaration;
            m_cursor = close + 2;
            return kXmlToken;
        }
        if (startsNoCase(m_cursor, m_end, "<!DOCTYPE")) {
            int depth = 0;
            const char* p = m_cursor;
            for (; p < m_end; ++p) {
                if (*p == '<') ++depth;
                if (*p == '>' && --depth == 0) break;
            }
            if (p >= m_end) return kXmlOpenDoctype;
            setName(token, m_cursor, uint32_t(p + 1 - m_cursor), references, false);
            token->kind = kXmlDoctype;
            m_cursor = p + 1;
            return kXmlToken;
        }
        if (startsNoCase(m_cursor, m_end, "<![CDATA[")) {
            const char* content = m_cursor + 9;
            const char* close = find(content, m_end, "]]>");
            if (close == nullptr) return kXmlOpenCData;
            setName(token, content, uint32_t(close - content), references, false);
            token->kind = kXmlCData;
            m_cursor = close + 3;
            return kXmlToken;
        }
        if (startsNoCase(m_cursor, m_end, "<!--")) {
            const char* close = find(m_cursor + 4, m_end, "-->");
            if (close == nullptr) return kXmlOpenComment;
            m_cursor = close + 3;
            continue;
        }
        return readTag(token, references);
    }
}

int32_t MPDXmlTokenizer::readTag(XmlToken* token, const uint8_t* references) {
    const char* p = m_cursor + 1;
    const char* nameStart = p;
    while (p < m_end && !isSpace(*p) && *p != '>' && !(*p == '/' && p + 1 < m_end && p[1] == '>')) ++p;
    if (p >= m_end || p == nameStart) return kXmlBadTag;
    setName(token, nameStart, uint32_t(p - nameStart), references, true);
    token->kind = kXmlElement;
    for (;;) {
        while (p < m_end && isSpace(*p)) ++p;
        if (p >= m_end) return kXmlBadTag;
        if (*p == '/' && p + 1 < m_end && p[1] == '>') {
            token->selfClosing = true;
            m_cursor = p + 2;
            return kXmlToken;
        }
        if (*p == '>') {
            m_cursor = p + 1;
            return kXmlToken;
        }
        const char* attrStart = p;
        while (p < m_end && !isSpace(*p) && *p != '=' && *p != '>') ++p;
        if (p >= m_end || p == attrStart) return kXmlBadTag;
        const char* attrEnd = p;
        while (p < m_end && isSpace(*p)) ++p;
        if (p >= m_end || *p != '=') return kXmlBadTag;
        ++p;
        while (p < m_end && isSpace(*p)) ++p;
        if (p >= m_end || (*p != '"' && *p != '\'')) return kXmlBadTag;
        const char quote = *p++;
        const char* valueStart = p;
        while (p < m_end && *p != quote && *p != '<') ++p;
        if (p >= m_end || *p == '<') return kXmlBadValue;
        auto* a = static_cast<XmlAttribute*>(std::malloc(sizeof(XmlAttribute)));
        a->name = copyText(attrStart, uint32_t(attrEnd - attrStart));
        decodeReferences(a->name, uint32_t(attrEnd - attrStart), references);
        a->value = copyText(valueStart, uint32_t(p - valueStart));
        decodeReferences(a->value, uint32_t(p - valueStart), references);
        a->next = token->attributes;
        token->attributes = a;
        ++p;
        if (p >= m_end) return kXmlBadTag;
    }
}

}  // namespace mediasdk
