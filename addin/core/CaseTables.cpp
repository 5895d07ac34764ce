#include "core/CaseTables.h"

#include <array>
#include <cstddef>

namespace {

constexpr unsigned char kCaseBit = 32;

constexpr std::array<unsigned char, 256> MakeTable(unsigned char first, unsigned char last) {
    std::array<unsigned char, 256> table{};
    for (int b = first; b <= last; ++b) table[static_cast<std::size_t>(b)] = kCaseBit;
    return table;
}

constexpr auto kToLower = MakeTable('A', 'Z');
constexpr auto kToUpper = MakeTable('a', 'z');

}  // namespace

unsigned char ToLowerASCII(unsigned char b) { return b ^ kToLower[b]; }
unsigned char ToUpperASCII(unsigned char b) { return b ^ kToUpper[b]; }
