#include "core/Fpcre.h"

#include <cstring>

#include "core/ZorvelString.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kFlagCaseless = 0x8;
constexpr uint32_t kFlagMultiline = 0x400;
constexpr uint32_t kFlagAllowEmptyClass = 0x1;
constexpr uint32_t kFlagDotAll = 0x20;
constexpr uint32_t kFlagExtended = 0x80;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kLastControl = 31;
constexpr unsigned char kDelete = 127;
constexpr unsigned char kFirstHighByte = 0x80;

static_assert(kFlagCaseless == PCRE2_CASELESS && kFlagMultiline == PCRE2_MULTILINE &&
              kFlagAllowEmptyClass == PCRE2_ALLOW_EMPTY_CLASS && kFlagDotAll == PCRE2_DOTALL &&
              kFlagExtended == PCRE2_EXTENDED);

bool FlagBits(const char* flags, uint32_t* bits) {
    *bits = 0;
    for (const char* f = flags; f != nullptr && *f != 0; ++f) {
        switch (*f) {
        case 'i': *bits |= kFlagCaseless; break;
        case 'm': *bits |= kFlagMultiline | kFlagAllowEmptyClass; break;
        case 's': *bits |= kFlagDotAll; break;
        case 'x': *bits |= kFlagExtended; break;
        default: return false;
        }
    }
    return true;
}

bool compile_pattern_v(RegexPattern& record, const char* format, const char* flags, va_list args) {
    uint32_t bits = 0;
    if (!FlagBits(flags, &bits)) {
        PlayerTrace("unknown flags %s to compile_pattern_v\n", flags);
        return false;
    }
    ZorvelString pattern;
    pattern.AppendFormatV(format, args);
    const char* message = "";
    int offset = 0;
    if (!pcre_compile(&record, pattern.c_str(), static_cast<int32_t>(pattern.length()), bits, &message, &offset,
                      nullptr)) {
        PlayerTrace("pcre_compile fails, err '%s', offset %d\n", message, offset);
        return false;
    }
    return true;
}

// Splits into the list; the number of segments or -1.
int Split(const char* subject, int length, const char* format, const char* flags, FpcreSegmentList* list,
          va_list args) {
    RegexPattern record;
    if (!RegexPattern::createContexts(&record)) {
        PlayerTrace("add_segment: out of memory\n");
        return -1;
    }
    if (!compile_pattern_v(record, format, flags, args)) return -1;
    RegexMatch holder;
    const auto size = static_cast<size_t>(length);
    size_t position = 0, searchFrom = 0;
    while (searchFrom <= size) {
        const int rc = pcre_exec(&record, subject, length, static_cast<int32_t>(searchFrom), 0, &holder);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            PlayerTrace("pcre_exec fails, err %d\n", rc);
            return -1;
        }
        const PCRE2_SIZE* vector = holder.offsets;
        size_t start = vector[0] < position ? position : vector[0];
        size_t end = vector[1] < start ? start : vector[1];
        if (start == position && end == position) {
            // An empty match where the last one ended cuts nothing: look one byte further.
            searchFrom = position + 1;
            continue;
        }
        if (!list->Add(subject + position, static_cast<int>(start - position))) {
            PlayerTrace("add_segment: out of memory\n");
            return -1;
        }
        position = end;
        searchFrom = end;
    }
    if (!list->Add(subject + position, static_cast<int>(size - position))) {
        PlayerTrace("add_segment: out of memory\n");
        return -1;
    }
    return list->count;
}

}  // namespace

FpcreOutput::~FpcreOutput() { zvm::systemFree(bytes); }

void FpcreOutput::Set(char* newBytes, int newLength) {
    zvm::systemFree(bytes);
    bytes = newBytes;
    length = newLength;
}

FpcreSegmentList::~FpcreSegmentList() { Clear(); }

void FpcreSegmentList::Clear() {
    for (int i = 0; i < count; ++i) {
        zvm::systemFree(segments[i]->bytes);
        zvm::systemFree(segments[i]);
    }
    zvm::systemFree(segments);
    segments = nullptr;
    count = capacity = 0;
}

bool FpcreSegmentList::Add(const char* bytes, int length) {
    if (count == capacity) {
        auto** grown = static_cast<FpcreSegment**>(zvm::systemAlloc(
            sizeof(FpcreSegment*) * static_cast<size_t>(capacity + kGrowth), zvm::kSystemAllocMayFail));
        if (grown == nullptr) return false;
        if (count > 0) std::memcpy(grown, segments, sizeof(FpcreSegment*) * static_cast<size_t>(count));
        zvm::systemFree(segments);
        segments = grown;
        capacity += kGrowth;
    }
    auto* segment = static_cast<FpcreSegment*>(zvm::systemAlloc(sizeof(FpcreSegment), zvm::kSystemAllocMayFail));
    if (segment == nullptr) return false;
    *segment = {nullptr, 0};
    if (length > 0) {
        segment->bytes =
            static_cast<char*>(zvm::systemAlloc(static_cast<size_t>(length) + 1, zvm::kSystemAllocMayFail));
        if (segment->bytes == nullptr) {
            zvm::systemFree(segment);
            return false;
        }
        std::memcpy(segment->bytes, bytes, static_cast<size_t>(length));
        segment->bytes[length] = 0;
        segment->length = length;
    }
    segments[count++] = segment;
    return true;
}

int fpcre_easy_match(const char* subject, int length, const char* format, const char* flags, RegexPattern* record,
                     RegexMatch* holder, ...) {
    va_list args;
    va_start(args, holder);
    const int result = fpcre_easy_match_v(subject, length, format, flags, record, holder, args);
    va_end(args);
    return result;
}

int fpcre_easy_match_v(const char* subject, int length, const char* format, const char* flags, RegexPattern* record,
                       RegexMatch* holder, va_list args) {
    if (length == 0) return 0;
    if (subject == nullptr || format == nullptr || *format == 0 || holder == nullptr || record == nullptr ||
        length < 0) {
        PlayerTrace("bad args to fpcre_easy_match\n");
        return -1;
    }
    if (!compile_pattern_v(*record, format, flags, args)) return -1;
    holder->release();
    const int rc = pcre_exec(record, subject, length, 0, 0, holder);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    if (rc < 0) {
        PlayerTrace("pcre_exec fails, err %d\n", rc);
        return -1;
    }
    return rc;
}

int fpcre_extract(const char* subject, int length, const RegexMatch* holder, int group, FpcreOutput* out) {
    if (subject == nullptr || holder == nullptr || holder->pairs == 0 || out == nullptr || length < 0) {
        PlayerTrace("bad args to fpcre_extract\n");
        return -1;
    }
    char* bytes = nullptr;
    const int rc = pcre_get_substring(nullptr, subject, holder, static_cast<int>(holder->pairs), group, &bytes);
    if (rc <= 0) {
        zvm::systemFree(bytes);
        PlayerTrace("pcre_get_substring fails, err %d\n", rc);
        return -1;
    }
    out->Set(bytes, rc);
    return rc;
}

int fpcre_easy_split(const char* subject, int length, const char* format, const char* flags, FpcreSegmentList* list,
                     ...) {
    va_list args;
    va_start(args, list);
    const int result = fpcre_easy_split_v(subject, length, format, flags, list, args);
    va_end(args);
    return result;
}

int fpcre_easy_split_v(const char* subject, int length, const char* format, const char* flags, FpcreSegmentList* list,
                       va_list args) {
    if (length == 0 && list != nullptr) return list->Add(nullptr, 0) ? 1 : -1;
    if (subject == nullptr || format == nullptr || *format == 0 || list == nullptr || length < 0) {
        PlayerTrace("bad args to fpcre_easy_split\n");
        return -1;
    }
    return Split(subject, length, format, flags, list, args);
}

int fpcre_easy_replace_all(const char* subject, int length, const char* format, const char* flags,
                           const char* replacement, int replacementLength, FpcreOutput* out, ...) {
    va_list args;
    va_start(args, out);
    const int result =
        fpcre_easy_replace_all_v(subject, length, format, flags, replacement, replacementLength, out, args);
    va_end(args);
    return result;
}

int fpcre_easy_replace_all_v(const char* subject, int length, const char* format, const char* flags,
                             const char* replacement, int replacementLength, FpcreOutput* out, va_list args) {
    if (length == 0 && out != nullptr) {
        out->Set(nullptr, 0);
        return 0;
    }
    if (subject == nullptr || format == nullptr || *format == 0 || replacement == nullptr || out == nullptr ||
        length < 0 || replacementLength < 0) {
        PlayerTrace("bad args to fpcre_easy_replace_all\n");
        return -1;
    }
    FpcreSegmentList list;
    const int n = Split(subject, length, format, flags, &list, args);
    if (n < 0) return -1;
    size_t total = static_cast<size_t>(n - 1) * static_cast<size_t>(replacementLength);
    for (int i = 0; i < n; ++i) total += static_cast<size_t>(list.segments[i]->length);
    auto* joined = static_cast<char*>(zvm::systemAlloc(total + 1, zvm::kSystemAllocMayFail));
    if (joined == nullptr) {
        PlayerTrace("fpcre_easy_replace_all_v: out of memory\n");
        return -1;
    }
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            std::memcpy(joined + at, replacement, static_cast<size_t>(replacementLength));
            at += static_cast<size_t>(replacementLength);
        }
        if (list.segments[i]->length > 0)
            std::memcpy(joined + at, list.segments[i]->bytes, static_cast<size_t>(list.segments[i]->length));
        at += static_cast<size_t>(list.segments[i]->length);
    }
    if (at != total) ZORVEL_ASSERT_FAILED();
    joined[total] = 0;
    out->Set(joined, static_cast<int>(total));
    return n - 1;
}

int fpcre_quotemeta(const char* text, int length, ZorvelString* out) {
    if (length == 0 && out != nullptr) {
        *out = "";
        return 1;
    }
    if (text == nullptr || out == nullptr || length < 0) {
        PlayerTrace("bad args to fpcre_quotemeta\n");
        return -1;
    }
    *out = "";
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (plain) {
            out->AppendChar(static_cast<char>(c));
        } else if (c <= kLastControl || c == kDelete || c >= kFirstHighByte) {
            out->AppendChar('\\');
            out->AppendChar('x');
            out->AppendChar(kHexDigits[c >> 4]);
            out->AppendChar(kHexDigits[c & 0xF]);
        } else {
            out->AppendChar('\\');
            out->AppendChar(static_cast<char>(c));
        }
    }
    return 1;
}
