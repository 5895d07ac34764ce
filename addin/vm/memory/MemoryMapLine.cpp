#include "vm/memory/MemoryMapLine.h"

#include <charconv>

namespace zvm {
namespace {

constexpr int kHexBase = 16;
constexpr size_t kPermLetters = 4;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// A hexadecimal number after optional blanks; `at` moves past it.
bool readHex(const char*& at, const char* end, uintptr_t& value) {
    while (at < end && isSpace(*at)) ++at;
    const auto [next, error] = std::from_chars(at, end, value, kHexBase);
    if (error != std::errc() || next == at) return false;
    at = next;
    return true;
}

}  // namespace

bool MemoryMapLine::parse(const char* line, size_t length, MemoryMapLine& out) {
    const char* at = line;
    const char* end = line + length;
    MemoryMapLine read;
    if (!readHex(at, end, read.low) || at == end || *at++ != '-' || !readHex(at, end, read.high)) return false;
    while (at < end && isSpace(*at)) ++at;
    size_t n = 0;
    while (at < end && n < kPermLetters && *at != '\0' && *at != '\n' && !isSpace(*at)) read.perms[n++] = *at++;
    if (n == 0) return false;
    out = read;
    return true;
}

}  // namespace zvm
