#pragma once

#include <cstdint>

namespace mediasdk {

// Token kinds.
enum XmlTokenKind : int32_t {
    kXmlNone = 0,
    kXmlElement = 1,
    kXmlText = 3,
    kXmlDeclaration = 4,
    kXmlDoctype = 5,
    kXmlCData = 6,
};

// Results of MPDXmlTokenizer::next.
enum XmlResult : int32_t {
    kXmlToken = 0,
    kXmlEnd = -1,
    kXmlOpenCData = -2,
    kXmlOpenDeclaration = -3,
    kXmlOpenDoctype = -4,
    kXmlOpenComment = -5,
    kXmlBadTag = -6,
    kXmlBadValue = -8,
};

struct XmlAttribute {
    XmlAttribute* next;
    char* name;
    char* value;
};

// One token: a tag with its attributes (newest first), a text, a declaration or a CDATA section.
struct XmlToken {
    static constexpr uint32_t kInlineSize = 256;
    static constexpr uint32_t kInlineLimit = 32;

    XmlToken() = default;
    XmlToken(const XmlToken&) = delete;
    XmlToken& operator=(const XmlToken&) = delete;
    ~XmlToken() { clear(); }

    void clear();
    // The value of the newest attribute of that name (ASCII letters compared without case).
    const char* attribute(const char* wanted) const;

    char inlineArea[kInlineSize] = {};
    char* name = nullptr;
    uint32_t nameLength = 0;
    int32_t kind = kXmlNone;
    bool selfClosing = false;
    XmlAttribute* attributes = nullptr;
};

// A pull tokenizer for the MPD text: no validation, no nesting checks, comments skipped, named
// references resolved through the caller's table, numeric ones written as UTF-8.
class MPDXmlTokenizer {
public:
    MPDXmlTokenizer() = default;
    MPDXmlTokenizer(const MPDXmlTokenizer&) = delete;
    MPDXmlTokenizer& operator=(const MPDXmlTokenizer&) = delete;
    ~MPDXmlTokenizer() { reset(); }

    // length -1: the text is zero-terminated.
    void open(const char* text, bool numericReferences, bool copy, bool skipWhitespace, int32_t length);
    // Forgets the text (and frees a private copy).
    void reset();
    // The table: entries of one replacement byte and a zero-terminated name, ended by a zero byte.
    int32_t next(XmlToken* token, const uint8_t* references);

    // Decodes references in place; the new length.
    static uint32_t decodeReferences(char* text, uint32_t length, const uint8_t* references);

    bool collapseWhitespace = false;

private:
    int32_t readTag(XmlToken* token, const uint8_t* references);

    const char* m_buffer = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    bool m_skipWhitespace = false;
    int32_t m_error = 0;
    bool m_numericReferences = false;
    bool m_ownsBuffer = false;
};

}  // namespace mediasdk
