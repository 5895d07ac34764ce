#pragma once

#include <cstdarg>

#include "vm/regex/RegexPattern.h"

class ZorvelString;

// One-call regular expressions for native code: a printf-formatted pattern (the runtime's own
// formatter) with single-letter flags: i caseless, m multiline, s dot matches newline, x extended.

// The bytes of the last successful extraction or replacement (systemAlloc).
struct FpcreOutput {
    char* bytes = nullptr;
    int length = 0;

    FpcreOutput() = default;
    ~FpcreOutput();
    FpcreOutput(const FpcreOutput&) = delete;
    FpcreOutput& operator=(const FpcreOutput&) = delete;
    void Set(char* newBytes, int newLength);
};

// The pieces of a split; an empty piece has no bytes.
struct FpcreSegment {
    char* bytes;
    int length;
};

struct FpcreSegmentList {
    static constexpr int kGrowth = 10;

    FpcreSegment** segments = nullptr;
    int count = 0;
    int capacity = 0;

    FpcreSegmentList() = default;
    ~FpcreSegmentList();
    FpcreSegmentList(const FpcreSegmentList&) = delete;
    FpcreSegmentList& operator=(const FpcreSegmentList&) = delete;
    // False when memory runs out.
    bool Add(const char* bytes, int length);
    void Clear();
};

// Pairs captured (> 0), 0 for no match or an empty subject, -1 on error.
int fpcre_easy_match(const char* subject, int length, const char* format, const char* flags, RegexPattern* record,
                     RegexMatch* holder, ...);
int fpcre_easy_match_v(const char* subject, int length, const char* format, const char* flags, RegexPattern* record,
                       RegexMatch* holder, va_list args);
// The group's length, -1 on error.
int fpcre_extract(const char* subject, int length, const RegexMatch* holder, int group, FpcreOutput* out);
// The number of segments, -1 on error.
int fpcre_easy_split(const char* subject, int length, const char* format, const char* flags, FpcreSegmentList* list,
                     ...);
int fpcre_easy_split_v(const char* subject, int length, const char* format, const char* flags, FpcreSegmentList* list,
                       va_list args);
// The number of replacements (literal), -1 on error.
int fpcre_easy_replace_all(const char* subject, int length, const char* format, const char* flags,
                           const char* replacement, int replacementLength, FpcreOutput* out, ...);
int fpcre_easy_replace_all_v(const char* subject, int length, const char* format, const char* flags,
                             const char* replacement, int replacementLength, FpcreOutput* out, va_list args);
// The text with every byte but letters, digits and '_' escaped; 1, or -1 on error.
int fpcre_quotemeta(const char* text, int length, ZorvelString* out);
