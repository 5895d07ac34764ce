// Checking a custom date pattern: only the pattern letters the service knows, runs cut to their
// limits, and an open quote closed.
#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeDateFormat.h"

namespace {

struct LetterLimit {
    char letter;
    uint8_t longest;
    uint8_t cut;
};

const LetterLimit kPatternLetterLimits[] = {
    {'E', 5, 4}, {'y', 5, 5}, {'M', 5, 4}, {'d', 2, 2}, {'G', 1, 1}, {'H', 2, 2}, {'h', 2, 2},
    {'K', 2, 2}, {'k', 2, 2}, {'m', 2, 2}, {'s', 2, 2}, {'a', 1, 1}, {'z', 4, 4}, {'Z', 4, 4},
    {'v', 4, 4}, {'Q', 4, 4}, {'D', 3, 3}, {'F', 1, 1}, {'w', 2, 2}, {'W', 1, 1}, {'S', 5, 5},
};

constexpr char16_t kQuote = u'\'';

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

const LetterLimit* limitOf(char16_t c) {
    for (const LetterLimit& limit : kPatternLetterLimits) {
        if (c == static_cast<char16_t>(limit.letter)) return &limit;
    }
    return nullptr;
}

}  // namespace

void applyPattern(NativeDateFormat* format, const char16_t* text, int32_t length, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || text == nullptr) {
        *status = kIllegalArgumentError;
        return;
    }
    int32_t n = 0;
    while ((length < 0 || n < length) && text[n] != 0) ++n;
    if (n >= kDatePatternCapacity) {
        *status = kPatternSyntaxError;
        return;
    }
    bool quoted = false;
    for (int32_t i = 0; i < n; ++i) {
        if (text[i] == kQuote) {
            quoted = !quoted;
        } else if (!quoted && isAsciiLetter(text[i]) && limitOf(text[i]) == nullptr) {
            *status = kPatternSyntaxError;
            return;
        }
    }
    char16_t* pattern = format->pattern;
    std::memcpy(pattern, text, sizeof(char16_t) * static_cast<size_t>(n));
    pattern[n] = 0;
    quoted = false;
    for (int32_t i = 0; i < n;) {
        if (pattern[i] == kQuote) {
            quoted = !quoted;
            ++i;
            continue;
        }
        const LetterLimit* limit = quoted ? nullptr : limitOf(pattern[i]);
        int32_t run = 1;
        while (limit != nullptr && i + run < n && pattern[i + run] == pattern[i]) ++run;
        if (limit != nullptr && run > limit->longest) {
            std::memmove(pattern + i + limit->cut, pattern + i + run,
                         sizeof(char16_t) * static_cast<size_t>(n - i - run + 1));
            n -= run - limit->cut;
            mergeStatus(status, kUsingFallbackWarning);
            run = limit->cut;
        }
        i += run;
    }
    if (quoted) {
        if (n >= kDatePatternCapacity - 1) {
            pattern[0] = 0;
            *status = kBufferOverflowError;
            return;
        }
        pattern[n++] = kQuote;
        pattern[n] = 0;
        mergeStatus(status, kUsingFallbackWarning);
    }
    std::memcpy(format->platformPattern, pattern, sizeof(char16_t) * (static_cast<size_t>(n) + 1));
    format->dateStyle = format->timeStyle = kCustomStyle;
}
