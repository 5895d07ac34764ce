#include "vm/casemap/CaseMapping.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct CasePair {
    char16_t from;
    char16_t to;
};

#include "vm/casemap/UnicodeCaseTable.inc"

struct Run {
    char16_t first;
    char16_t last;
    int32_t offset;
};

// Constant-offset runs. Final sigma (962) is not in the run that upper-cases the Greek small
// letters: 962 - 32 is no character; the pair table maps it to capital sigma.
constexpr Run kUpperRuns[] = {{945, 961, -32},   {963, 971, -32},   {1072, 1103, -32}, {65345, 65370, -32},
                              {1104, 1119, -80}, {1377, 1414, -48}, {7952, 7957, 8},   {8560, 8575, -16},
                              {9424, 9449, -26}, {7936, 7943, 8},   {7968, 7975, 8},   {7984, 7991, 8}};
constexpr Run kLowerRuns[] = {{913, 939, 32},   {1040, 1071, 32}, {65313, 65338, 32}, {1024, 1039, 80},
                              {1329, 1366, 48}, {4256, 4293, 48}, {7960, 7965, -8},   {8544, 8559, 16},
                              {9398, 9423, 26}, {7944, 7951, -8}, {7976, 7983, -8},   {7992, 7999, -8}};

// Alternating pairs: characters of the given parity in [first, last] move by the offset.
struct Alternating {
    char16_t first;
    char16_t last;
    char16_t parity;
    char16_t skipped;
};
constexpr Alternating kUpperAlternating[] = {
    {257, 303, 1, 0},   {314, 328, 0, 0},   {331, 375, 1, 0},   {513, 563, 1, 545}, {985, 1007, 1, 0},
    {1121, 1153, 1, 0}, {1163, 1215, 1, 0}, {1233, 1273, 1, 0}, {7681, 7829, 1, 0}, {7841, 7929, 1, 0}};
constexpr Alternating kLowerAlternating[] = {
    {256, 302, 0, 0},   {313, 327, 1, 0},   {330, 374, 0, 0},   {512, 562, 0, 544}, {984, 1006, 0, 0},
    {1120, 1152, 0, 0}, {1162, 1214, 0, 0}, {1232, 1272, 0, 0}, {7680, 7828, 0, 0}, {7840, 7928, 0, 0}};

template <size_t R, size_t A, size_t P>
char16_t mapUnit(char16_t c, const uint8_t (&deltas)[255], const Run (&runs)[R], const Alternating (&alternating)[A],
                 int32_t step, const CasePair (&pairs)[P]) {
    if (c < 255) return static_cast<char16_t>(c ^ deltas[c]);
    for (const Run& run : runs) {
        if (c >= run.first && c <= run.last) return static_cast<char16_t>(c + run.offset);
    }
    for (const Alternating& a : alternating) {
        if (c >= a.first && c <= a.last && (c & 1) == a.parity && c != a.skipped) {
            return static_cast<char16_t>(c + step);
        }
    }
    const CasePair* end = std::end(pairs);
    const CasePair* it =
        std::lower_bound(std::begin(pairs), end, c, [](const CasePair& p, char16_t v) { return p.from < v; });
    return it != end && it->from == c ? it->to : c;
}

}  // namespace

char16_t unicodeToUpperCase(char16_t c) {
    return mapUnit(c, kUpperDeltas, kUpperRuns, kUpperAlternating, -1, kUpperPairs);
}

char16_t unicodeToLowerCase(char16_t c) {
    return mapUnit(c, kLowerDeltas, kLowerRuns, kLowerAlternating, 1, kLowerPairs);
}
