#pragma once
// Simple (one-to-one) case mapping of one UTF-16 unit, with the rows of an early Unicode version.
// The VM's strings and the core's text utilities both map case through it, so it depends on
// nothing.

char16_t unicodeToUpperCase(char16_t c);
char16_t unicodeToLowerCase(char16_t c);

// The names the core's text utilities call.
inline char16_t ToLowerCaseUnit(char16_t unit) { return unicodeToLowerCase(unit); }
inline char16_t ToUpperCaseUnit(char16_t unit) { return unicodeToUpperCase(unit); }
