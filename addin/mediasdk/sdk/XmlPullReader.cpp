#include "mediasdk/sdk/XmlPullReader.h"

#include <cstdlib>
#include <cstring>

namespace mediasdk::xml {

namespace {

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// True when text starts with the (lower-case) word, ASCII case ignored.
bool startsWithNoCase(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (*text == 0 || lowerASCII(*text) != *word) return false;
    return true;
}

const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

char* copyBytes(const char* bytes, uint64_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(copy, bytes, n);
    copy[n] = 0;
    return copy;
}

// Writes the code point as one to three UTF-8 bytes.
char* putUTF8(char* out, uint32_t v) {
    if (v < 0x80) {
        *out++ = char(v);
    } else if (v < 0x800) {
        *out++ = char(0xC0 | (v >> 6));
        *out++ = char(0x80 | (v & 0x3F));
    } else {
        *out++ = char(0xE0 | (v >> 12));
        *out++ = char(0x80 | ((v >> 6) & 0x3F));
        *out++ = char(0x80 | (v & 0x3F));
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A numeric reference's name (after "&", through the "#", up to the ";"), decoded into out; false
// when it has no digits and stays as text.
bool decodeNumeric(const char* name, const char* end, char** out) {
    const char* p = name + 1;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint32_t value = 0;
    bool digits = false;
    for (const char* d = p; d < end && *d >= '0' && *d <= '9'; ++d) {
        value = value * 10 + uint32_t(*d - '0');
        digits = true;
    }
    if (!digits && end - name >= 3 && name[1] == 'x') {
        for (const char* d = name + 2; d < end && hexDigit(*d) >= 0; ++d) {
            value = value * 16 + uint32_t(hexDigit(*d));
            digits = true;
        }
    }
    if (!digits) return false;
    if (negative) value = 0u - value;
    value &= 0xFFFF;
    // A surrogate half is no character, and a NUL would end the value here.
    if ((value >= 0xD800 && value <= 0xDFFF) || value == 0) value = 0xFFFD;
    *out = putUTF8(*out, value);
    return true;
}

// The replacement byte of a named reference, or -1.
int lookupEntity(const char* name, const char* end, const char* table) {
    const uint64_t n = uint64_t(end - name);
    for (const char* entry = table; entry[0] != 0; entry += 2 + std::strlen(entry + 1)) {
        const char* entity = entry + 1;
        if (std::strlen(entity) != n) continue;
        uint64_t i = 0;
        while (i < n && lowerASCII(entity[i]) == lowerASCII(name[i])) ++i;
        if (i == n) return uint8_t(entry[0]);
    }
    return -1;
}

// Decodes the references of a NUL-terminated buffer in place; the output is never longer.
void decodeReferences(char* text, const char* table) {
    char* out = text;
    for (char* p = text; *p;) {
        if (*p != '&') {
            *out++ = *p++;
            continue;
        }
        char* semicolon = std::strchr(p + 1, ';');
        if (semicolon == nullptr) {
            *out++ = *p++;
            continue;
        }
        const char* name = p + 1;
        if (*name == '#') {
            if (decodeNumeric(name, semicolon, &out)) {
                p = semicolon + 1;
                continue;
            }
        } else {
            const int byte = lookupEntity(name, semicolon, table);
            if (byte >= 0) {
                *out++ = char(byte);
                p = semicolon + 1;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = 0;
}

// Every run of white space becomes one space, in place.
void collapse(char* text) {
    char* out = text;
    for (char* p = text; *p;) {
        if (isSpace(*p)) {
            while (isSpace(*p)) ++p;
            *out++ = ' ';
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
}

}  // namespace

// clang-format off
const char XmlPullReader::kDefaultEntities[] =
    "&amp\0" "\"quot\0" "'apos\0" "<lt\0" ">gt\0" "\xA0nbsp\0";
// clang-format on

void XmlToken::init() {
    m_value = nullptr;
    m_kind = kEmpty;
    m_selfClosing = 0;
    m_attributes = nullptr;
}

void XmlToken::reset() {
    if (m_value != nullptr && m_value != m_inline) std::free(m_value);
    m_value = nullptr;
    while (m_attributes) {
        XmlTokenAttribute* next = m_attributes->next;
        std::free(m_attributes->name);
        std::free(m_attributes->value);
        std::free(m_attributes);
        m_attributes = next;
    }
    m_kind = kEmpty;
    m_selfClosing = 0;
}

const char* XmlToken::findAttribute(const char* name) const {
    const size_t n = std::strlen(name);
    for (const XmlTokenAttribute* a = m_attributes; a; a = a->next)
        if (std::strncmp(a->name, name, n) == 0) return a->value;
    return nullptr;
}

char* XmlToken::storeValue(const char* bytes, uint64_t n) {
    if (m_value != nullptr && m_value != m_inline) std::free(m_value);
    if (n < kInlineBytes) {
        std::memcpy(m_inline, bytes, n);
        m_inline[n] = 0;
        m_value = m_inline;
    } else {
        m_value = copyBytes(bytes, n);
    }
    return m_value;
}

XmlPullReader::~XmlPullReader() { std::free(m_ownedText); }

void XmlPullReader::setInput(const char* text, int32_t, int32_t, bool copy, bool skipWhitespaceBeforeTags) {
    std::free(m_ownedText);
    m_ownedText = nullptr;
    // The copy is the whole text: a copy cut short would read as a truncated document.
    if (copy && text) m_ownedText = copyBytes(text, std::strlen(text));
    m_position = copy ? m_ownedText : text;
    m_skipWhitespaceBeforeTags = skipWhitespaceBeforeTags;
}

void XmlPullReader::setInput(const char* text, bool copy, bool skipWhitespaceBeforeTags) {
    setInput(text, 1, 0, copy, skipWhitespaceBeforeTags);
}

int32_t XmlPullReader::next(XmlToken* token) { return next(token, kDefaultEntities); }

int32_t XmlPullReader::next(XmlToken* token, const char* entityTable) {
    const int32_t result = readNext(token, entityTable);
    // After an error the reader is done: callers loop until -1, and reading on from the place of
    // the error would give the same error for ever.
    if (result < kEnd && m_position != nullptr) m_position += std::strlen(m_position);
    return result;
}

int32_t XmlPullReader::readNext(XmlToken* token, const char* entityTable) {
    if (token == nullptr) return kNoText;
    token->reset();
    if (entityTable == nullptr) entityTable = kDefaultEntities;
    // Comments are stepped over in this loop rather than by recursion, so a run of them costs no
    // stack.
    for (;;) {
        if (m_position == nullptr || *m_position == 0) return kEnd;
        if (m_skipWhitespaceBeforeTags) {
            const char* p = skipSpace(m_position);
            if (*p == '<' || *p == 0) m_position = p;
            if (*m_position == 0) return kEnd;
        }
        const char* p = m_position;
        if (*p != '<') {
            const char* end = p;
            while (*end && *end != '<') ++end;
            char* value = token->storeValue(p, uint64_t(end - p));
            if (m_collapseWhitespace) collapse(value);
            decodeReferences(value, entityTable);
            token->m_kind = XmlToken::kText;
            m_position = end;
            return kToken;
        }
        const char* after = p + 1;
        if (startsWithNoCase(after, "?xml")) {
            const char* close = std::strstr(after, "?>");
            if (close == nullptr) return kUnterminatedDeclaration;
            token->storeValue(p, uint64_t(close + 2 - p));
            token->m_kind = XmlToken::kDeclaration;
            m_position = close + 2;
            return kToken;
        }
        if (startsWithNoCase(after, "!doctype")) {
            int depth = 0;
            const char* q = after + 8;
            for (; *q; ++q) {
                if (*q == '<') {
                    ++depth;
                } else if (*q == '>') {
                    if (depth == 0) break;
                    --depth;
                }
            }
            if (*q == 0) return kUnterminatedDoctype;
            token->storeValue(p, uint64_t(q + 1 - p));
            token->m_kind = XmlToken::kDoctype;
            m_position = q + 1;
            return kToken;
        }
        if (startsWithNoCase(after, "![cdata[")) {
            const char* content = after + 8;
            const char* close = std::strstr(content, "]]>");
            if (close == nullptr) return kUnterminatedCData;
            token->storeValue(content, uint64_t(close - content));
            token->m_kind = XmlToken::kCData;
            m_position = close + 3;
            return kToken;
        }
        if (std::strncmp(after, "!--", 3) == 0) {
            const char* close = std::strstr(after + 3, "-->");
            if (close == nullptr) return kUnterminatedComment;
            m_position = close + 3;
            continue;
        }
        return readTag(token, entityTable);
    }
}

int32_t XmlPullReader::readTag(XmlToken* token, const char* entityTable) {
    const char* name = m_position + 1;
    const char* q = name;
    while (*q && !isSpace(*q) && *q != '>' && !(q[0] == '/' && q[1] == '>')) ++q;
    if (*q == 0 || q == name) return kMalformedTag;
    decodeReferences(token->storeValue(name, uint64_t(q - name)), entityTable);
    token->m_kind = XmlToken::kTag;
    for (;;) {
        q = skipSpace(q);
        if (*q == 0) return kMalformedTag;
        if (q[0] == '/' && q[1] == '>') {
            token->m_selfClosing = 1;
            q += 2;
            break;
        }
        if (*q == '>') {
            ++q;
            break;
        }
        const char* attributeName = q;
        while (*q && !isSpace(*q) && *q != '=' && *q != '>') ++q;
        if (*q == 0 || q == attributeName) return kMalformedTag;
        const char* nameEnd = q;
        for (; *q != '='; ++q)
            if (!isSpace(*q)) return kMalformedTag;
        q = skipSpace(q + 1);
        const char quote = *q;
        if (quote != '"' && quote != '\'') return kMalformedTag;
        const char* valueStart = ++q;
        while (*q != quote) {
            if (*q == 0 || *q == '\n' || *q == '\r' || *q == '<') return kBadAttributeValue;
            ++q;
        }
        auto* attribute = static_cast<XmlTokenAttribute*>(std::malloc(sizeof(XmlTokenAttribute)));
        attribute->name = copyBytes(attributeName, uint64_t(nameEnd - attributeName));
        attribute->value = copyBytes(valueStart, uint64_t(q - valueStart));
        decodeReferences(attribute->name, entityTable);
        decodeReferences(attribute->value, entityTable);
        attribute->next = token->m_attributes;
        token->m_attributes = attribute;
        ++q;
    }
    m_position = q;
    return kToken;
}

}  // namespace mediasdk::xml
