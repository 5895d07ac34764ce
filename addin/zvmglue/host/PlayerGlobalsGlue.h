#pragma once
// The text work of the multi-byte escapes (this platform's system code page is UTF-8).

#include <string>

namespace zvmglue {

// Every byte that is not an ASCII letter or digit as "%" and two upper-case hexadecimal digits.
std::string EscapeMultiByteText(const std::string& utf8);
// Runs of "%XX" back to bytes; a bad escape is dropped whole and ends its run, and an escape cut
// short by the end of the text is dropped.
std::string UnescapeMultiByteText(const std::string& utf8);

}  // namespace zvmglue
