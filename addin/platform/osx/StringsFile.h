#pragma once

#include <cstddef>
#include <map>
#include <string>

// Reads a string table in the bundle format: lines of "key" = "value"; with /* */ and //
// comments, escapes \" \\ \n \t \r and \UXXXX, in UTF-8 or UTF-16 with a byte-order mark. A bare
// word is a key or value too. Parsing stops at the first malformed entry; the entries read before
// it are kept. Texts are returned in UTF-8.
bool ParseStringsFile(const char* data, size_t size, std::map<std::string, std::string>* entries);
