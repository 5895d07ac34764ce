#pragma once

// The text forms the assembler reads and the disassembler writes: quoted strings with escapes,
// names that need no quotes, and the namespace kind words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "text" with \" \\ \n \t \r, \xHH for a byte and \u{HHHH} for a code point as UTF-8; bytes
// outside printable ASCII are escaped, so that every byte string has one form.
std::string quoteString(std::string_view bytes);

// A name that reads back without quotes: [A-Za-z_$][A-Za-z0-9_$]* and not a word of the syntax.
bool isBareName(std::string_view name);

const char* namespaceKindWord(uint8_t kind);  // null for a kind the format does not have
std::optional<uint8_t> namespaceKindOfWord(std::string_view word);
