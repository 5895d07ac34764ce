#pragma once
// The script's package-level functions on strings and numbers: the URI encoders and decoders,
// escape and unescape, and the number tests. The Toplevel natives unpack their arguments, call
// these and turn a failed URI function into its script error.

#include <cstdint>

class String;
class ZvmCore;

class GlobalFunctions {
public:
    // The error id a URI function's failure is thrown with (as URIError).
    static constexpr int32_t kUriErrorId = 1052;

    // A null argument reads as "null". The URI functions answer null when the text cannot be
    // decoded (a bad escape or UTF-8 sequence) or encoded (an unpaired surrogate).
    static String* decodeURI(ZvmCore* core, String* uri);
    static String* decodeURIComponent(ZvmCore* core, String* uri);
    static String* encodeURI(ZvmCore* core, String* uri);
    static String* encodeURIComponent(ZvmCore* core, String* uri);
    static String* escape(ZvmCore* core, String* s);
    static String* unescape(ZvmCore* core, String* s);

    static bool isNaN(double n);
    static bool isFinite(double n);
    // Lenient parses on the number code (NumberUtils): the integer in radix 0 (10, or 16 after
    // "0x") or 2-36, else NaN; the decimal number at the text's start, else NaN.
    static double parseInt(ZvmCore* core, String* s, int32_t radix);
    static double parseFloat(ZvmCore* core, String* s);
};
