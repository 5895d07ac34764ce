#pragma once

#include <cstdint>

// One attribute of an XMLToken; the list is newest first.
struct XMLAttr {
    XMLAttr* next;
    char* name;
    char* value;
};

// One token of XMLParser. Texts of up to 31 bytes stay in the inline buffer.
struct XMLToken {
    static constexpr int kInlineSize = 32;

    char inlineText[kInlineSize];
    char* text;
    int32_t type;  // XMLScan::TokenType
    uint8_t empty;
    XMLAttr* attributes;

    // The first attribute of that name, ignoring ASCII case (the last one in the document).
    const char* GetAttribute(const char* name) const;
    bool GetAttributeNumber(const char* name, double* value) const;
    bool GetAttributeInt(const char* name, int* value) const;
};

// A pull tokenizer of 8-bit XML-like text (UTF-8, or the code page of old content). Lives on its
// owner's stack without a destructor: the owner calls FreeInput when the parse is done.
struct XMLParser {
    char* buffer;
    char* cursor;
    uint8_t ignoreWhite;
    int32_t version;
    uint8_t useCodePage;
    uint8_t condenseWhite;

    // Takes a copy of the text, or (copy false) ownership of a systemAlloc block; frees the
    // previous input.
    void SetInput(char* text, int contentVersion, bool useCodepage, bool copy, bool ignoreWhiteSpace);
    void FreeInput();
    // 0 and a token, or a negative XMLScan::Result. The entity table: entries of one replacement
    // byte and a name, each NUL-terminated, ended by an empty entry.
    int GetNext(XMLToken* token, const char* entityTable);

    static void ResetToken(XMLToken* token);
    static void ClearToken(XMLToken* token);
};

// The runtime's standard entity table: amp, quot, apos, lt, gt and nbsp (0xA0).
extern const char kStandardXMLEntities[];
