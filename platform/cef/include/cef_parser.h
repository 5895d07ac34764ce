// URL unescaping and Base64.
#pragma once

#include <cstddef>

#include "include/cef_base.h"
#include "include/cef_values.h"

// Unescapes %XX sequences as the rules allow. With convert_to_utf8 the unescaped bytes of each run
// are read as UTF-8 (a run that is not valid UTF-8 stays escaped); without it each unescaped byte
// becomes one character of that value. Control characters are never unescaped.
CefString CefURIDecode(const CefString& text, bool convert_to_utf8, cef_uri_unescape_rule_t unescape_rule);

// Standard alphabet, padded.
CefString CefBase64Encode(const void* data, std::size_t data_size);
// nullptr for empty text and for text that is not Base64 (white space is not accepted).
CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data);
