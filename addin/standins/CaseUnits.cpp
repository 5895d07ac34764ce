#include "standins/CaseUnits.h"

namespace {
constexpr char16_t kCaseOffset = 32;
constexpr char16_t kMultiplication = 0xD7, kDivision = 0xF7;
bool IsUpperLatin1(char16_t u) { return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != kMultiplication); }
bool IsLowerLatin1(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != kDivision); }
}  // namespace

char16_t ToLowerCaseUnit(char16_t unit) { return IsUpperLatin1(unit) ? static_cast<char16_t>(unit + kCaseOffset) : unit; }
char16_t ToUpperCaseUnit(char16_t unit) { return IsLowerLatin1(unit) ? static_cast<char16_t>(unit - kCaseOffset) : unit; }
