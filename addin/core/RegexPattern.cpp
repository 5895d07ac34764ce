#include "core/RegexPattern.h"

#include <cstring>

#include "core/ZorvelString.h"
#include "vm/memory/SystemAlloc.h"

namespace {
constexpr int kNoMatch = -1;
constexpr int kNoSubstring = -7;  // the group did not take part in the match or is out of range
constexpr size_t kErrorMessageSize = 256;
}  // namespace

void RegexPattern::release() {
    if (!borrowed) {
        pcre2_code_free(code);
        pcre2_match_context_free(match);
        pcre2_compile_context_free(compile);
        pcre2_general_context_free(general);
    }
    code = nullptr;
    match = nullptr;
    compile = nullptr;
    general = nullptr;
}

void RegexMatch::Free() {
    pcre2_match_data_free(data);
    data = nullptr;
    pairs = 0;
}

bool pcre_compile(RegexPattern& record, const char* pattern, size_t length, uint32_t options, ZorvelString* error,
                  int* errorOffset) {
    pcre2_code_free(record.code);
    int code = 0;
    PCRE2_SIZE offset = 0;
    record.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), length, options, &code, &offset, record.compile);
    if (record.code != nullptr) return true;
    PCRE2_UCHAR message[kErrorMessageSize] = {};
    pcre2_get_error_message(code, message, sizeof message);
    if (error != nullptr) *error = reinterpret_cast<const char*>(message);
    if (errorOffset != nullptr) *errorOffset = static_cast<int>(offset);
    return false;
}

int pcre_exec(RegexPattern& record, const char* subject, size_t length, size_t startOffset, uint32_t options,
              RegexMatch& holder, uint32_t pairsWanted) {
    if (record.code == nullptr) return PCRE2_ERROR_NULL;
    if (holder.data == nullptr) {
        holder.data = pairsWanted > 0 ? pcre2_match_data_create(pairsWanted, record.general)
                                      : pcre2_match_data_create_from_pattern(record.code, record.general);
        if (holder.data == nullptr) return PCRE2_ERROR_NOMEMORY;
    }
    const int rc = pcre2_match(record.code, reinterpret_cast<PCRE2_SPTR>(subject), length, startOffset, options,
                               holder.data, record.match);
    if (rc == PCRE2_ERROR_NOMATCH) return kNoMatch;
    if (rc < 0) return rc;
    // 0: more groups than the vector holds; the pairs it holds are set.
    holder.pairs = rc == 0 ? static_cast<int>(pcre2_get_ovector_count(holder.data)) : rc;
    return holder.pairs;
}

int pcre_get_substring(const char* subject, size_t length, const RegexMatch& holder, int group, char** bytes) {
    if (holder.data == nullptr || group < 0 || group >= holder.pairs) return kNoSubstring;
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(holder.data);
    const PCRE2_SIZE start = vector[2 * group], end = vector[2 * group + 1];
    if (start == PCRE2_UNSET || end < start || end > length) return kNoSubstring;
    auto* copy = static_cast<char*>(zvm::systemAlloc(end - start + 1, zvm::kSystemAllocMayFail));
    if (copy == nullptr) return PCRE2_ERROR_NOMEMORY;
    std::memcpy(copy, subject + start, end - start);
    copy[end - start] = 0;
    *bytes = copy;
    return static_cast<int>(end - start);
}
