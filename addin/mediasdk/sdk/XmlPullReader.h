#pragma once

#include <cstdint>

// In a namespace of its own: the DASH tokenizer has a token class of the same name.
namespace mediasdk::xml {

// One attribute of a tag token: owned copies of its name and value.
struct XmlTokenAttribute {
    XmlTokenAttribute* next;
    char* name;
    char* value;
};

// What XmlPullReader::next fills; owned by the caller and reused for every call.
class XmlToken {
public:
    enum Kind : int32_t { kEmpty = 0, kTag = 1, kText = 3, kDeclaration = 4, kDoctype = 5, kCData = 6 };
    static constexpr uint32_t kInlineBytes = 32;

    XmlToken() { init(); }
    ~XmlToken() { reset(); }
    XmlToken(const XmlToken&) = delete;
    XmlToken& operator=(const XmlToken&) = delete;

    // Value null, no attributes, kind 0 (nothing is freed).
    void init();
    // Frees what the token holds and empties it.
    void reset();
    // The value of the first attribute in list order (the last one of the tag first) whose name
    // begins with name; null when none does.
    const char* findAttribute(const char* name) const;

    const char* value() const { return m_value; }
    int32_t kind() const { return m_kind; }
    int32_t selfClosing() const { return m_selfClosing; }
    const XmlTokenAttribute* attributes() const { return m_attributes; }
    bool valueIsInline() const { return m_value == m_inline; }

private:
    friend class XmlPullReader;
    // A writable copy of n bytes as the value: inline up to 31 bytes, else on the heap.
    char* storeValue(const char* bytes, uint64_t n);

    char m_inline[kInlineBytes];
    char* m_value;
    int32_t m_kind;
    int32_t m_selfClosing;
    XmlTokenAttribute* m_attributes;
};

// A forward-only XML tokenizer over a NUL-terminated UTF-8 text: tags (end tags as "/name"),
// texts, the XML declaration, DOCTYPE and CDATA sections; comments are skipped and references
// decoded in each token's own copy. It keeps no element stack: nesting is the caller's business.
// Every scan stops at the text's NUL, so a truncated document gives an error, never a read past
// its end.
class XmlPullReader {
public:
    enum Result : int32_t {
        kToken = 0,
        kEnd = -1,
        kUnterminatedCData = -2,
        kUnterminatedDeclaration = -3,
        kUnterminatedDoctype = -4,
        kUnterminatedComment = -5,
        kMalformedTag = -6,
        kNoText = -7,
        kBadAttributeValue = -8,
    };

    // The default entities: amp, quot, apos, lt, gt and nbsp (the single byte 0xA0). A table is
    // a run of entries, each its replacement byte, its name and a NUL, ended by an empty entry.
    static const char kDefaultEntities[];

    XmlPullReader() = default;
    virtual ~XmlPullReader();
    XmlPullReader(const XmlPullReader&) = delete;
    XmlPullReader& operator=(const XmlPullReader&) = delete;

    // Reads text from its start; the two integers are ignored. In copy mode the reader keeps its
    // own copy, else the caller keeps the text alive and unchanged while reading.
    virtual void setInput(const char* text, int32_t, int32_t, bool copy, bool skipWhitespaceBeforeTags);
    virtual void setInput(const char* text, bool copy, bool skipWhitespaceBeforeTags);
    // 0 with a token, -1 at the end, another negative result for an error (see Result); after an
    // error every call gives -1.
    virtual int32_t next(XmlToken* token, const char* entityTable);
    virtual int32_t next(XmlToken* token);
    virtual bool collapseWhitespace() const { return m_collapseWhitespace; }
    virtual void setCollapseWhitespace(bool collapse) { m_collapseWhitespace = collapse; }

private:
    int32_t readNext(XmlToken* token, const char* entityTable);
    int32_t readTag(XmlToken* token, const char* entityTable);

    char* m_ownedText = nullptr;
    const char* m_position = nullptr;
    bool m_skipWhitespaceBeforeTags = false;
    bool m_collapseWhitespace = false;
};

}  // namespace mediasdk::xml
