#pragma once

#include <cstdint>

// One attribute of an XMLToken2: new UTF-16 strings, the list newest first.
struct XMLAttr2 {
    XMLAttr2* next;
    char16_t* name;
    char16_t* value;
};

// One token of XMLParser2: a range of the input instead of a copy.
struct XMLToken2 {
    int32_t type;  // XMLScan::TokenType
    uint8_t empty;
    uint8_t hasEntities;  // a text token holding '&': the caller decodes it
    uint8_t endTag;
    XMLAttr2* attributes;
    int32_t start;  // in UTF-16 units from the begin of the input
    int32_t length;
};

// A pull tokenizer of NUL-terminated UTF-16 text that the caller keeps alive.
struct XMLParser2 {
    const char16_t* begin;
    const char16_t* cursor;
    uint8_t ignoreWhite;
    int32_t version;
    uint8_t useCodePage;

    // The length is not used: the input ends at its NUL.
    void SetInput(const char16_t* text, int length, int contentVersion, bool useCodepage, bool ignoreWhiteSpace);
    int GetNext(XMLToken2* token);

    static void ResetToken(XMLToken2* token);
    static void ClearToken(XMLToken2* token);
};

// Decodes the six entities (amp, apos, gt, lt, nbsp, quot; with case) and character references
// of a new UTF-16 string in place.
void DecodeXMLEntities16(char16_t* text, int version, bool useCodePage);
