#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The line syntax of the settings files: '#' comments, entries that start with a letter
// (indentation allowed), "Key = value" up to the end of the line.

// Calls handler for each entry, with the entry's start; the text ends at NUL or length.
void ScanConfigEntries(const char* text, size_t length, const std::function<void(const char* entry)>& handler);

// The value after the key that entry begins with: spaces and '=' skipped, up to CR, LF, NUL or
// the end, trailing spaces removed.
std::string ConfigValueAfter(const char* entry, size_t keyLength, const char* end);
// The value of an entry whose key is the leading run of letters, digits and '_'.
std::string ConfigLineValue(const char* entry, const char* text, size_t length);

// true for values beginning with "1", "true" or "yes".
bool ParseConfigBool(const std::string& value);
// Decimal with optional leading blanks and sign; 0 when it does not parse; saturates at int32.
int32_t ParseConfigInt(const std::string& value, bool* parsed = nullptr);

// Entry begins with key, ASCII case-insensitively.
bool EntryHasKey(const char* entry, const char* end, const char* key);
