// Text between the engine's UTF-16 strings and Duktape's internal form, in which every UTF-16
// code unit is one code point written like UTF-8 (lone surrogates included, so a script sees
// the same string lengths a browser shows), and code points above U+FFFF that Duktape makes
// itself take four bytes.
#pragma once

#include <string>
#include <string_view>

namespace cef_internal {

std::string Utf16ToScript(std::u16string_view text);
// Bytes that do not form a sequence become U+FFFD; four-byte sequences become surrogate pairs.
std::u16string ScriptToUtf16(std::string_view bytes);

}  // namespace cef_internal
