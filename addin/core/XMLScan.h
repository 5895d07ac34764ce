#pragma once

#include <cstdint>

#include "vm/memory/SystemAlloc.h"

// The token scan that both XML tokenizers share, over 8-bit or 16-bit NUL-terminated text. The
// emitter receives the token's pieces as ranges of the input; every scan stops at the NUL.
namespace XMLScan {

enum Result : int {
    kToken = 0,
    kEnd = -1,
    kUnterminatedCDATA = -2,
    kUnterminatedDeclaration = -3,
    kUnterminatedDoctype = -4,
    kUnterminatedComment = -5,
    kMalformedElement = -6,
    kOutOfMemory = -7,
    kUnterminatedValue = -8,
};

enum TokenType : int32_t {
    kElement = 1,
    kText = 3,
    kDeclaration = 4,
    kDoctype = 5,
    kCDATA = 6,
};

// From this content version on, white space alone at the end is no token, and character
// references become Unicode.
constexpr int kUnicodeVersion = 6;
// Up to this version a line break ends an attribute value as an error.
constexpr int kLastVersionWithoutLineBreaksInValues = 6;
constexpr uint32_t kCharRefModulus = 65536;

// Frees a token's attribute list (XMLAttr or XMLAttr2) with its names and values.
template <class Attr>
void FreeAttributes(Attr* attr) {
    while (attr != nullptr) {
        Attr* next = attr->next;
        zvm::systemFree(attr->name);
        zvm::systemFree(attr->value);
        zvm::systemFree(attr);
        attr = next;
    }
}

template <class C>
bool IsWhite(C c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

template <class C>
const C* SkipWhite(const C* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

inline unsigned LowerASCII(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether p starts with the ASCII prefix, ignoring ASCII case.
template <class C>
bool HasPrefixNoCase(const C* p, const char* prefix) {
    for (; *prefix != 0; ++p, ++prefix)
        if (*p == 0 || LowerASCII(static_cast<unsigned>(*p)) != LowerASCII(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

template <class C>
bool HasPrefix(const C* p, const char* prefix) {
    for (; *prefix != 0; ++p, ++prefix)
        if (static_cast<unsigned>(*p) != static_cast<unsigned char>(*prefix)) return false;
    return true;
}

// The first occurrence of the ASCII terminator at or after p, or null at the NUL.
template <class C>
const C* Find(const C* p, const char* terminator) {
    for (; *p != 0; ++p)
        if (HasPrefix(p, terminator)) return p;
    return nullptr;
}

template <class C>
int ScanCharRefDigits(const C* p, const C* end, uint32_t radix, uint32_t* value) {
    uint32_t result = 0;
    int digits = 0;
    for (; p < end; ++p, ++digits) {
        const unsigned c = LowerASCII(static_cast<unsigned>(*p));
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            break;
        result = result * radix + d;  // wraps; the modulus below divides 2^32
    }
    *value = result;
    return digits;
}

// The value of the reference between '&' and ';' (name starts after '&'), as a number modulo
// 65536; false when it is no character reference. Leading blanks and a sign are read as the
// player's lenient integer parser reads them.
template <class C>
bool ParseCharRef(const C* name, const C* semicolon, uint32_t* value) {
    if (name >= semicolon || *name != '#') return false;
    const C* p = name + 1;
    while (p < semicolon && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    bool negative = false;
    if (p < semicolon && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint32_t number = 0;
    if (ScanCharRefDigits(p, semicolon, 10, &number) == 0) {
        // "#x..." with a lower-case x, read as hexadecimal; an upper-case X makes no reference.
        if (semicolon - name <= 2 || name[1] != 'x') return false;
        p = name + 2;
        while (p < semicolon && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        negative = false;
        if (p < semicolon && (*p == '-' || *p == '+')) negative = *p++ == '-';
        if (ScanCharRefDigits(p, semicolon, 16, &number) == 0) return false;
    }
    if (negative) number = 0u - number;
    *value = number % kCharRefModulus;
    return true;
}

// Reads the next token at cursor. Emitter: Text(type, begin, end) and Attribute(nameBegin,
// nameEnd, valueBegin, valueEnd) return kToken or kOutOfMemory; Empty() marks "/>"; Clear()
// drops what a previous token held.
template <class C, class Emitter>
int NextToken(const C*& cursor, bool ignoreWhite, int version, Emitter& emit) {
    for (;;) {
        emit.Clear();
        if (cursor == nullptr || *cursor == 0) return kEnd;
        if (ignoreWhite) {
            const C* p = SkipWhite(cursor);
            if (*p == '<' || *p == 0) cursor = p;
            if (version >= kUnicodeVersion && *cursor == 0) return kEnd;
        }
        if (*cursor != '<') {
            const C* end = cursor;
            while (*end != 0 && *end != '<') ++end;
            const int result = emit.Text(kText, cursor, end);
            cursor = end;
            return result;
        }
        if (HasPrefixNoCase(cursor, "<?xml")) {
            const C* close = Find(cursor + 5, "?>");
            if (close == nullptr) return kUnterminatedDeclaration;
            const int result = emit.Text(kDeclaration, cursor, close + 2);
            cursor = close + 2;
            return result;
        }
        if (HasPrefixNoCase(cursor, "<!DOCTYPE")) {
            int depth = 0;
            const C* p = cursor + 9;
            for (; *p != 0; ++p) {
                if (*p == '<')
                    ++depth;
                else if (*p == '>' && depth-- == 0)
                    break;
            }
            if (*p == 0) return kUnterminatedDoctype;
            const int result = emit.Text(kDoctype, cursor, p + 1);
            cursor = p + 1;
            return result;
        }
        if (HasPrefixNoCase(cursor, "<![CDATA[")) {
            const C* close = Find(cursor + 9, "]]>");
            if (close == nullptr) return kUnterminatedCDATA;
            const int result = emit.Text(kCDATA, cursor + 9, close);
            cursor = close + 3;
            return result;
        }
        if (HasPrefixNoCase(cursor, "<!--")) {
            const C* close = Find(cursor + 4, "-->");
            if (close == nullptr) return kUnterminatedComment;
            cursor = close + 3;
            continue;
        }
        break;
    }

    // An element tag: its name, then attributes up to ">" or "/>".
    const C* name = cursor + 1;
    const C* p = name;
    while (*p != 0 && !IsWhite(*p) && *p != '>' && !(*p == '/' && p[1] == '>')) ++p;
    if (*p == 0 || p == name) return kMalformedElement;
    if (const int result = emit.Text(kElement, name, p); result != kToken) return result;
    for (;;) {
        p = SkipWhite(p);
        if (*p == '/' && p[1] == '>') {
            emit.Empty();
            cursor = p + 2;
            return kToken;
        }
        if (*p == '>') {
            cursor = p + 1;
            return kToken;
        }
        const C* attrName = p;
        while (*p != 0 && !IsWhite(*p) && *p != '=' && *p != '>') ++p;
        if (*p == 0 || p == attrName) return kMalformedElement;
        const C* attrNameEnd = p;
        p = SkipWhite(p);
        if (*p != '=') return kMalformedElement;  // also a control character before it
        p = SkipWhite(p + 1);
        if (*p != '"' && *p != '\'') return kMalformedElement;
        const C quote = *p++;
        const C* value = p;
        for (; *p != quote; ++p) {
            if (*p == 0 || *p == '<') return kUnterminatedValue;
            if ((*p == '\n' || *p == '\r') && version <= kLastVersionWithoutLineBreaksInValues)
                return kUnterminatedValue;
        }
        if (const int result = emit.Attribute(attrName, attrNameEnd, value, p); result != kToken) return result;
        ++p;
    }
}

}  // namespace XMLScan
