// A pattern and a subject (split at the first zero byte) through compile, match and every
// substring, under a stack limit so that deep nesting stops compilation.
#include "vm/memory/SystemAlloc.h"
#include "vm/regex/RegexPattern.h"
#include "vm/regex/RegexStackGuard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
constexpr uintptr_t kStackHeadroom = 256 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(text, 0, size);
    const size_t patternLength = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    const char* subject = text + (zero != nullptr ? patternLength + 1 : size);
    const size_t subjectLength = size - static_cast<size_t>(subject - text);
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    setRegexStackGuard({reinterpret_cast<const void*>(here - kStackHeadroom), nullptr, nullptr});
    RegexPattern pattern;
    if (!pcre_compile(&pattern, text, static_cast<int32_t>(patternLength), 0, nullptr, nullptr, nullptr)) return 0;
    pcre2_set_match_limit(pattern.matchContext, 100000);
    RegexMatch match;
    const int pairs = pcre_exec(&pattern, subject, static_cast<int32_t>(subjectLength), 0, 0, &match);
    for (int i = 0; i < pairs; ++i) {
        char* bytes = nullptr;
        if (pcre_get_substring(&pattern, subject, &match, pairs, i, &bytes) >= 0) zvm::systemFree(bytes);
    }
    return 0;
}
