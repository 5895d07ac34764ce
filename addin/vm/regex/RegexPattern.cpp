#include "vm/regex/RegexPattern.h"

#include <cstdint>

#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"
#include "vm/regex/RegexStackGuard.h"

namespace {

constexpr uint64_t kTooLarge = 0xFFFFFFFFu;  // requests from 2^32 - 1 bytes on are refused
constexpr size_t kErrorTextSize = 256;
constexpr int kNoSubstring = -1;

thread_local char t_errorText[kErrorTextSize];
thread_local bool t_stackExhausted = false;

// Runs at every nesting level of the pattern. It only stops the compilation: a long jump from
// here would leave the library's work memory behind.
int stackGuard(uint32_t, void*) {
    const void* limit = currentRegexStackGuard().limit;
    if (limit == nullptr) return 0;
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= reinterpret_cast<uintptr_t>(limit)) return 0;
    t_stackExhausted = true;
    return 1;
}

}  // namespace

void* regexSystemMalloc(PCRE2_SIZE size, void*) {
    if (size == 0) return nullptr;
    if (size >= kTooLarge) zvm::GCHeap::signalObjectTooLarge();
    return zvm::systemAlloc(size, zvm::kSystemAllocZero);
}

void regexSystemFree(void* block, void*) { zvm::systemFree(block); }

bool RegexPattern::createContexts(RegexPattern* pattern) {
    pcre2_general_context* general = pcre2_general_context_create(regexSystemMalloc, regexSystemFree, nullptr);
    pcre2_compile_context* compile = pcre2_compile_context_create(general);
    pcre2_match_context* match = pcre2_match_context_create(general);
    if (general == nullptr || compile == nullptr || match == nullptr) {
        pcre2_match_context_free(match);
        pcre2_compile_context_free(compile);
        pcre2_general_context_free(general);
        return false;
    }
    pattern->generalContext = general;
    pattern->compileContext = compile;
    pattern->matchContext = match;
    return true;
}

int RegexPattern::info(const RegexPattern* pattern, uint32_t what, void* where) {
    return pcre2_pattern_info(pattern->code, what, where);
}

void RegexPattern::release(RegexPattern* pattern) {
    if (!pattern->borrowed) {
        pcre2_code_free(pattern->code);
        pcre2_compile_context_free(pattern->compileContext);
        pcre2_match_context_free(pattern->matchContext);
        pcre2_general_context_free(pattern->generalContext);
    }
    pattern->code = nullptr;
    pattern->compileContext = nullptr;
    pattern->matchContext = nullptr;
    pattern->generalContext = nullptr;
}

void RegexMatch::release() {
    pcre2_match_data_free(matchData);
    matchData = nullptr;
    offsets = nullptr;
    pairs = 0;
}

bool pcre_compile(RegexPattern* pattern, const char* text, int32_t length, uint32_t options, const char** errorText,
                  int* errorOffset, const unsigned char*) {
    if (pattern->compileContext == nullptr && !pattern->borrowed && !RegexPattern::createContexts(pattern)) {
        if (errorText != nullptr) *errorText = "out of memory";
        if (errorOffset != nullptr) *errorOffset = 0;
        return false;
    }
    if (pattern->compileContext != nullptr)
        pcre2_set_compile_recursion_guard(pattern->compileContext, stackGuard, nullptr);
    if (!pattern->borrowed) pcre2_code_free(pattern->code);
    const PCRE2_SIZE size = length < 0 ? PCRE2_ZERO_TERMINATED : static_cast<PCRE2_SIZE>(length);
    int error = 0;
    PCRE2_SIZE offset = 0;
    t_stackExhausted = false;
    pattern->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), size, options | kRegexScriptOptions, &error,
                                  &offset, pattern->compileContext);
    if (pattern->code != nullptr) return true;
    if (t_stackExhausted) {
        t_stackExhausted = false;
        const RegexStackGuard guard = currentRegexStackGuard();
        if (guard.raiseOverflow != nullptr) guard.raiseOverflow(guard.context);
    }
    pcre2_get_error_message(error, reinterpret_cast<PCRE2_UCHAR*>(t_errorText), sizeof t_errorText);
    if (errorText != nullptr) *errorText = t_errorText;
    if (errorOffset != nullptr) *errorOffset = static_cast<int>(offset);
    return false;
}

int pcre_exec(const RegexPattern* pattern, const char* subject, int32_t length, int32_t startOffset, uint32_t options,
              RegexMatch* match) {
    if (pattern->code == nullptr) return PCRE2_ERROR_NULL;
    // A negative length other than "zero-terminated" would reach past the subject.
    if (length < -1 || startOffset < 0) return PCRE2_ERROR_BADOFFSET;
    if (match->matchData == nullptr) {
        match->matchData = pcre2_match_data_create_from_pattern(pattern->code, pattern->generalContext);
        if (match->matchData == nullptr) return PCRE2_ERROR_NOMEMORY;
    }
    const PCRE2_SIZE size = length < 0 ? PCRE2_ZERO_TERMINATED : static_cast<PCRE2_SIZE>(length);
    const int rc = pcre2_match(pattern->code, reinterpret_cast<PCRE2_SPTR>(subject), size,
                               static_cast<PCRE2_SIZE>(startOffset), options, match->matchData, pattern->matchContext);
    if (rc < 0) return rc;
    match->offsets = pcre2_get_ovector_pointer(match->matchData);
    match->pairs = pcre2_get_ovector_count(match->matchData);
    return static_cast<int>(match->pairs);
}

int pcre_get_substring(const RegexPattern*, const char*, const RegexMatch* match, int, int number, char** result) {
    if (match->matchData == nullptr || number < 0) return kNoSubstring;
    PCRE2_SIZE length = 0;
    const auto group = static_cast<uint32_t>(number);
    if (pcre2_substring_length_bynumber(match->matchData, group, &length) != 0) return kNoSubstring;
    if (length + 1 >= kTooLarge) zvm::GCHeap::signalObjectTooLarge();
    auto* copy = static_cast<char*>(zvm::systemAlloc(length + 1, 0));
    PCRE2_SIZE copied = length + 1;
    if (pcre2_substring_copy_bynumber(match->matchData, group, reinterpret_cast<PCRE2_UCHAR*>(copy), &copied) != 0) {
        zvm::systemFree(copy);
        return kNoSubstring;
    }
    *result = copy;
    return static_cast<int>(length);
}

void assignPointer(void** slot, void* value) { *slot = value; }
