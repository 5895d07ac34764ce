#pragma once
// The readers shared by the groupspec test and the join: the hexadecimal text after "G:" and the
// variable-length unsigned integers of its option list. Both are bounds-checked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kGroupspecPrefix = "G:";

// The value of one hexadecimal digit (either case), or -1.
int groupspecHexDigit(char c);
// The bytes of an even number of hexadecimal digits (either case), or nothing.
std::optional<std::vector<uint8_t>> decodeGroupspecHex(std::string_view digits);
// Bytes as lower-case hexadecimal digits.
std::string encodeGroupspecHex(const uint8_t* bytes, size_t length);

// Reads one variable-length unsigned integer from [*pos, end); false when it runs past the end or
// is too long to hold.
bool readGroupspecVlu(const std::vector<uint8_t>& bytes, size_t* pos, size_t end, uint64_t* value);
