#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>

// The options every pattern compiles with, for the script language's semantics: Unicode
// properties for \d, \w and classes, unset back-references match empty, \uHHHH, [] allowed.
constexpr uint32_t kRegexScriptOptions =
    PCRE2_UCP | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS;
static_assert(kRegexScriptOptions == 0x20203);

// A compiled regular expression with the library's contexts. Unless `borrowed`, release frees
// the code and the contexts. A pattern compiled without contexts gets its own, on the system
// allocator.
struct RegexPattern {
    bool borrowed = false;
    pcre2_code* code = nullptr;
    pcre2_general_context* generalContext = nullptr;
    pcre2_compile_context* compileContext = nullptr;
    pcre2_match_context* matchContext = nullptr;

    RegexPattern() = default;
    ~RegexPattern() { release(this); }
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    // The general context on the system allocator and the compile and match contexts made from
    // it; false (nothing made) when memory runs out.
    static bool createContexts(RegexPattern* pattern);
    // pcre2_pattern_info of the compiled code.
    static int info(const RegexPattern* pattern, uint32_t what, void* where);
    static void release(RegexPattern* pattern);
};

// The caller's record of its matches: the match data, made on first use and reused after.
struct RegexMatch {
    uint32_t pairs = 0;
    pcre2_match_data* matchData = nullptr;
    PCRE2_SIZE* offsets = nullptr;

    RegexMatch() = default;
    ~RegexMatch() { release(); }
    RegexMatch(const RegexMatch&) = delete;
    RegexMatch& operator=(const RegexMatch&) = delete;
    void release();
};

// The system allocator behind the library: zeroed memory; 0 bytes give null.
void* regexSystemMalloc(PCRE2_SIZE size, void* data);
void regexSystemFree(void* block, void* data);

// Compiles `text` (`length` bytes, -1: zero-terminated) with `options` and the script options
// into the pattern, replacing its code. On failure `errorText` points at the library's message
// (valid until the thread's next compilation) and `errorOffset` at the offending byte.
// `tables` is not used.
bool pcre_compile(RegexPattern* pattern, const char* text, int32_t length, uint32_t options, const char** errorText,
                  int* errorOffset, const unsigned char* tables);
// The number of offset pairs of the match data, or the library's negative code (no match, limits,
// bad options; a length below -1 or an offset outside the subject is a bad offset). `length` -1:
// the subject is zero-terminated.
int pcre_exec(const RegexPattern* pattern, const char* subject, int32_t length, int32_t startOffset, uint32_t options,
              RegexMatch* match);
// The length of group `number` of the last match and a zero-terminated copy of it in `result`
// (the caller frees it with systemFree), or -1.
int pcre_get_substring(const RegexPattern* pattern, const char* subject, const RegexMatch* match, int count, int number,
                       char** result);
// Stores `value` into `slot`.
void assignPointer(void** slot, void* value);
