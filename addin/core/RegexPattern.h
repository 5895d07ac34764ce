#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>

class ZorvelString;

// A regular expression of the runtime: the compiled code and the library's contexts, which it
// frees on release unless it only borrows them.
struct RegexPattern {
    bool borrowed = false;
    pcre2_code* code = nullptr;
    pcre2_general_context* general = nullptr;
    pcre2_compile_context* compile = nullptr;
    pcre2_match_context* match = nullptr;

    RegexPattern() = default;
    ~RegexPattern() { release(); }
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    void release();
};

// The result of one match: its match data (made on first use) and the number of pairs it found.
struct RegexMatch {
    pcre2_match_data* data = nullptr;
    int pairs = 0;

    RegexMatch() = default;
    ~RegexMatch() { Free(); }
    RegexMatch(const RegexMatch&) = delete;
    RegexMatch& operator=(const RegexMatch&) = delete;
    void Free();
};

// Compiles into the record (replacing what it held); on failure the library's message and the
// offset of the error.
bool pcre_compile(RegexPattern& record, const char* pattern, size_t length, uint32_t options, ZorvelString* error,
                  int* errorOffset);
// Pairs captured (> 0), -1 for no match, other negative values for library errors.
int pcre_exec(RegexPattern& record, const char* subject, size_t length, size_t startOffset, uint32_t options,
              RegexMatch& holder, uint32_t pairsWanted = 0);
// The group of the last match as a new NUL-terminated copy (systemAlloc); its length, <= 0 on failure.
int pcre_get_substring(const char* subject, size_t length, const RegexMatch& holder, int group, char** bytes);
