#include "vm/memory/GCHeapConfig.h"

#include "vm/memory/VMPlatform.h"

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace zvm {
namespace {

constexpr double kDefaultCutoffs[GCHeapConfig::kLoadEntries - 1] = {10, 25, 50, 75, 150, 300};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of an option: the rest of the argument after the name, past "=" and blanks, or the
// next argument when the argument is exactly the name.
const char* optionValue(const char* argument, size_t nameLength, const char* nextArgument) {
    if (argument[nameLength] == '\0') {
        return nextArgument;
    }
    const char* value = argument + nameLength;
    while (*value == '=' || isBlank(*value)) {
        ++value;
    }
    return value;
}

// One floating-point number that uses the whole text.
bool wholeDouble(const char* text, double& out) {
    int used = 0;
    if (std::sscanf(text, "%lf%n", &out, &used) != 1) {
        return false;
    }
    return text[used] == '\0';
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

GCHeapConfig::GCHeapConfig() {
    for (int i = 0; i < kLoadEntries - 1; ++i) {
        loadCutoff[i] = kDefaultCutoffs[i];
    }
    loadCutoff[kLoadEntries - 1] = DBL_MAX;
    if (const char* hard = Platform::getenv("HALGC_HEAP_LIMIT")) {
        heapLimit = static_cast<uint64_t>(parseDecimal(hard));
    }
    if (const char* soft = Platform::getenv("HALGC_HEAP_SOFT_LIMIT")) {
        heapSoftLimit = static_cast<uint64_t>(parseDecimal(soft));
    }
}

int64_t GCHeapConfig::parseDecimal(const char* text) {
    constexpr int64_t kMax = INT64_MAX;
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Saturates like strtol instead of overflowing.
    uint64_t value = 0;
    bool saturated = false;
    while (*text >= '0' && *text <= '9') {
        unsigned digit = static_cast<unsigned>(*text - '0');
        if (!saturated && value > (static_cast<uint64_t>(kMax) - digit) / 10) {
            saturated = true;
        }
        if (!saturated) {
            value = value * 10 + digit;
        }
        ++text;
    }
    if (saturated) {
        return negative ? INT64_MIN : kMax;
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

bool GCHeapConfig::parseLoad(const char* value) {
    double loads[kLoadEntries];
    double cutoffs[kLoadEntries];
    int count = 0;
    const char* cursor = value;
    while (true) {
        if (count == kLoadEntries) {
            return false;
        }
        double l = 0;
        double b = 0;
        int used = 0;
        if (std::sscanf(cursor, "%lf,%lf%n", &l, &b, &used) == 2 && used > 0) {
            if (!(l > 1) || !(b >= 0)) {
                return false;
            }
            loads[count] = l;
            cutoffs[count] = b;
            ++count;
            cursor += used;
            if (*cursor == '\0') {
                break;
            }
            if (*cursor != ',' || count == kLoadEntries) {
                return false;
            }
            ++cursor;
            continue;
        }
        used = 0;
        if (std::sscanf(cursor, "%lf%n", &l, &used) == 1 && used > 0 && cursor[used] == '\0' && l > 1) {
            loads[count] = l;
            cutoffs[count] = 0;
            ++count;
            break;
        }
        return false;
    }
    for (int i = 0; i < count; ++i) {
        load[i] = loads[i];
        loadCutoff[i] = cutoffs[i];
    }
    loadCutoff[count - 1] = DBL_MAX;
    return true;
}

bool GCHeapConfig::parseOption(const char* argument, bool& wrongSyntax, const char* nextArgument) {
    wrongSyntax = false;
    if (argument == nullptr) {
        return false;
    }
    if (std::strcmp(argument, "-memstats") == 0) {
        memStats = true;
        return true;
    }
    if (std::strcmp(argument, "-memstats-verbose") == 0) {
        memStats = true;
        verbose = true;
        return true;
    }
    if (std::strcmp(argument, "-eagersweep") == 0) {
        eagerSweep = true;
        return true;
    }
    struct Prefixed {
        const char* name;
        int kind;
    };
    enum { kMemLimit, kLoadCeiling, kLoad, kGcWork };
    // "-loadCeiling" is tried before its prefix "-load".
    static constexpr Prefixed kPrefixed[] = {
        {"-memlimit", kMemLimit}, {"-loadCeiling", kLoadCeiling}, {"-load", kLoad}, {"-gcwork", kGcWork}};
    for (const Prefixed& option : kPrefixed) {
        if (!startsWith(argument, option.name)) {
            continue;
        }
        const char* value = optionValue(argument, std::strlen(option.name), nextArgument);
        if (value == nullptr) {
            wrongSyntax = true;
            return true;
        }
        double number = 0;
        switch (option.kind) {
        case kMemLimit: heapLimit = static_cast<uint64_t>(parseDecimal(value)); break;
        case kLoadCeiling:
            if (wholeDouble(value, number) && number >= 1) {
                loadCeiling = number;
            } else {
                wrongSyntax = true;
            }
            break;
        case kLoad: wrongSyntax = !parseLoad(value); break;
        case kGcWork:
            if (wholeDouble(value, number) && number > 0 && number <= 1) {
                gcWork = number;
            } else {
                wrongSyntax = true;
            }
            break;
        }
        return true;
    }
    return false;
}

}  // namespace zvm
