#pragma once

#include <cstddef>

class String;

// C-string routines of the runtime. Only the Dup and Alloc routines allocate (systemAlloc).

char HexDigit(unsigned value);       // upper-case digit of the low four bits
int HexDigitValue(unsigned char c);  // -1 when c is no hexadecimal digit
bool IsHexDigit(unsigned char c);
// 0: the first is no hex digit, 1: the second is not, 2: *out holds the byte.
int DecodeHexPair(const char* pair, unsigned char* out);

// The position after the prefix, or null when text does not begin with it.
const char* SkipPrefix(const char* text, const char* prefix);
const char* SkipPrefixNoCase(const char* text, const char* prefix);
const char* SkipPrefixNoCaseTrimmed(const char* text, const char* prefix);
const char16_t* SkipPrefix16(const char16_t* text, const char* prefix);
const char16_t* SkipPrefixNoCase16(const char16_t* text, const char* prefix);
// After one or two leading '/', else the text itself.
const char* SkipLeadingSlashes(const char* text);

bool StrEqual(const char* a, const char* b, bool caseSensitive);
bool StrEqualNoCase(const char* a, const char* b);
int StrCompareNoCase(const char* a, const char* b);
int StrCompareNoCaseN(const char* a, const char* b, size_t n);
int StrToInt(const char* text);
int WideStrToInt(const char16_t* text);

char* StrDup(const char* text);
char* StrNDup(const char* text, size_t n);
char* StrConcatDup(const char* a, const char* b);
char* StrAlloc(size_t n);
// A new UTF-8 copy of a script VM string; null for a null string. Defined by the script host's
// library, which knows the VM.
char* StrDupFromScriptString(String* scriptString);

const char* StrChr(const char* text, char c);
const char* StrRChr(const char* text, char c);
int StrIndexOf(const char* text, char c);
const char* StrStr(const char* haystack, const char* needle);
const char* StrStrNoCase(const char* haystack, const char* needle);
int StrFind(const char* haystack, const char* needle);
