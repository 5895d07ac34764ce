#pragma once

// Where the VM's number conversions differ from Node 20 on purpose; the tests expect the VM's
// answer in these cases and Node's everywhere else.
//
// Number to text:
//  1. The precision form never switches to an exponent for small values: Node writes
//     (1.5e-7).toPrecision(2) as 1.5e-7, the VM as 0.00000015.
//  2. The fixed form of 1e21 and above writes every integer digit (Node: String(x)).
//  3. An exponential text with exponent 0 writes no exponent part: (1.5).toExponential(1) is
//     1.5, not 1.5e+0.
//  4. With compatibility bit 0x20 clear, the fixed form of a value whose leading zeros fill every
//     fraction position (k <= -P) rounds on the first significant digit wherever it lies (0.0009
//     at 2 gives 0.01) and precision 0 keeps the point (0.7 gives "1."); set, it is Node's.
//  5. Radix text never has fraction digits (255.5 in radix 16 is ff).
// Text to number:
//  6. An exponent mark without digits reads as exponent 0: Number("1e") and Number("1e+") are 1;
//     with a minus and no digits the text is refused: parseFloat("1e-") is NaN.
//  7. Whitespace is {9-13, 32, U+2000-U+200B, U+2028, U+2029, U+205F, U+3000}: U+00A0, U+1680,
//     U+202F and U+FEFF are not whitespace, U+200B is.
//  8. A NUL character ends a decimal text: Number("12\0x") is 12.
//  9. A signed hexadecimal text is a number: Number("-0x10") is -16.
// 10. An "Infinity" must be followed by the end or whitespace, also leniently: parseFloat("Infinityx")
//     is NaN.
// 11. With compatibility bit 0x10 clear a lenient parse reads digits and points past the number,
//     each point restarting the fraction: parseFloat("1.2.3") is 12.3 (bit set: 1.2, as Node).
// 12. No binary or octal prefixes: Number("0b11") and Number("0o17") are NaN.
// 13. parseInt past 2^53 rounds the exact integer once in every radix; Node approximates in
//     radices other than 2, 4, 8, 10, 16 and 32 (as ECMAScript allows), so those rows are checked
//     against the exact integer (the tables' X rows) instead.

#include "NumberTestSupport.h"

#include <cmath>
#include <string>

// Compatibility bits the Node tables are checked with (11: Node reads the number only).
constexpr uint32_t kNodeLikeCompat = NumberUtils::kCompatDigitsEndWithNumber | NumberUtils::kCompatFixedNoPoint;

// Node's text of x in a mode, turned into the VM's where a rule above says how; false where the
// VM's text follows a rule of its own (1, 2), which the edge-case tables check.
inline bool vmTextForNode(double x, int mode, std::string* text) {
    const double magnitude = std::fabs(x);
    if (mode == NumberUtils::kModePrecision && text->find("e-") != std::string::npos) return false;  // rule 1
    if (mode == NumberUtils::kModeFixed && magnitude >= 1e21) return false;                          // rule 2
    if (mode == NumberUtils::kModeExponential && text->size() > 3 && text->compare(text->size() - 3, 3, "e+0") == 0) {
        text->resize(text->size() - 3);  // rule 3
    }
    return true;
}

// Node's parseInt of a row that rule 13 checks against the exact integer instead.
inline bool parseIntApproximatedByNode(int radix, double node) {
    const bool exactInNode = radix == 0 || radix == 10 || (radix & (radix - 1)) == 0;
    return !exactInNode && std::fabs(node) >= 9007199254740992.0;
}
