#pragma once
// The XML scanner over the VM's UTF-16 strings: element tags with their attributes, text, CDATA
// sections, comments, processing instructions, DOCTYPE and XML declarations, one token a call.
// References are decoded in names, attribute values and text. It checks only what its steps
// check and reports malformed input with negative codes; it never throws. It knows the engine
// and its strings and nothing of script objects, so non-script callers share it.

#include <cstdint>

#include "vm/core/Lists.h"
#include "vm/core/String.h"

class ZvmCore;

// One token. The attribute list lives in collected memory that the native stack keeps, as the
// record itself lives there.
struct XMLTag {
    explicit XMLTag(ZvmCore* core);
    void reset();
    // The name and value at index, which then moves past them; false, changing nothing, once the
    // list is read.
    bool nextAttribute(uint32_t& index, String*& name, String*& value) const;

    // Tag name as written (an end tag's begins with "/"), text, or the token's characters.
    String* text = nullptr;
    int32_t kind = 0;
    // An element tag that ends with "/>".
    bool empty = false;
    // Names and values alternately, in source order.
    RCList<String>* attributes = nullptr;
};

class XMLTokenizer {
public:
    enum Result : int32_t {
        kToken = 0,
        kEndOfInput = -1,
        kUnterminatedCData = -2,
        kUnterminatedDeclaration = -3,
        kUnterminatedDoctype = -4,
        kUnterminatedComment = -5,
        kMalformedTag = -6,
        kMalformedAttribute = -8,
        kUnterminatedInstruction = -11,
    };
    enum TokenKind : int32_t {
        kElementTag = 1,
        kTextToken = 3,
        kCDataToken = 4,
        kInstructionToken = 7,
        kCommentToken = 8,
        kDoctypeToken = 10,
        kDeclarationToken = 13,
    };

    // Cuts text at its first NUL unless the running code keeps text after it.
    XMLTokenizer(ZvmCore* core, String* text);

    // Fills tag (cleared first) and answers a Result; a failed token leaves tag partly filled.
    int32_t getNext(XMLTag& tag);
    // [start, end) of the input with character and entity references decoded.
    String* unescapeRange(int32_t start, int32_t end, bool intern);

    String* input() const { return m_input; }
    // Sets whether whitespace between tokens is skipped and reads again from the start.
    void setIgnoreWhitespace(bool flag);

    int32_t position = 0;
    bool skipWhitespace = false;
    bool trimText = false;

private:
    char16_t at(int32_t i) const { return m_input->charAt(i); }
    bool startsWith(int32_t at, const char* text) const;
    // The first index of text from start, or -1.
    int32_t find(const char* text, int32_t start) const;
    int32_t scanElementTag(XMLTag& tag, int32_t begin);

    ZvmCore* m_core;
    String* m_input;
    int32_t m_length;
};
