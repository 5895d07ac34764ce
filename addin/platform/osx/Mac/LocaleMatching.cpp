// The match score between a wanted and a candidate locale, and the ordering of preferred
// locales built on it.
#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kBaseScore = 0x8100;
constexpr int32_t kSameScript = 0x4000;
constexpr int32_t kSameRegion = 0x2000;
constexpr int32_t kExplicitCandidateRegion = 0x1000;
constexpr int32_t kRegionKind = 0x0800;
constexpr int32_t kSameVariant = 0x0400;
constexpr int32_t kServiceKeyword = 0x0200;
constexpr uint32_t kAbsentNamesScore = 0xFE00;
constexpr uint32_t kPassThresholds[] = {kKeywordMatchScore, kCloseMatchScore, kSameScriptScore - 1};

// +1 for every keyword of from that other carries with the same value, -1 for every other one.
int32_t keywordAgreement(const LocaleRecord& from, const LocaleRecord& other) {
    int32_t score = 0;
    std::string_view name;
    for (int32_t i = 0; findKeywordName(from, i, &name); ++i) {
        std::string_view mine;
        std::string_view theirs;
        const bool same =
            findKeywordValue(from, name, &mine) && findKeywordValue(other, name, &theirs) && mine == theirs;
        score += same ? 1 : -1;
    }
    return score;
}

int32_t countNames(const char* const* names) {
    int32_t count = 0;
    while (names != nullptr && names[count] != nullptr && names[count][0] != 0) ++count;
    return count;
}

uint32_t scoreNames(const LocaleRecord* a, const LocaleRecord* b, const char* keyword) {
    if (a == nullptr && b == nullptr) return kAbsentNamesScore;
    int32_t status = kNoError;
    return scoreLocaleMatch(a, b, keyword, &status);
}

}  // namespace

uint32_t scoreLocaleMatch(const LocaleRecord* want, const LocaleRecord* candidate, const char* service,
                          int32_t* status) {
    if (status != nullptr) *status = kNoError;
    if (want == nullptr || candidate == nullptr || service == nullptr) {
        if (status != nullptr) *status = kIllegalArgumentError;
        return 0;
    }
    if (localeLanguage(*want) != localeLanguage(*candidate)) return 0;
    int32_t score = kBaseScore;
    if (effectiveScript(*want) == effectiveScript(*candidate)) score += kSameScript;
    if (effectiveRegion(*want) == effectiveRegion(*candidate)) score += kSameRegion;
    const bool userInterface = std::strcmp(service, kUserInterfaceService) == 0;
    if (hasExplicitRegion(*candidate) && !userInterface) score += kExplicitCandidateRegion;
    if (localeVariant(*want) == localeVariant(*candidate)) score += kSameVariant;
    if (userInterface) {
        if (hasExplicitRegion(*want) == hasExplicitRegion(*candidate)) score += kRegionKind;
    } else {
        if (effectiveRegion(*candidate) == std::string_view(candidate->likelyRegion)) score += kRegionKind;
        std::string_view wanted;
        std::string_view offered;
        if (findKeywordValue(*candidate, service, &offered) && findKeywordValue(*want, service, &wanted) &&
            wanted == offered) {
            score += kServiceKeyword;
        }
    }
    score += keywordAgreement(*want, *candidate);
    score += keywordAgreement(*candidate, *want);
    return static_cast<uint32_t>(score);
}

int32_t determinePreferred(const char* const* want, const char** have, const char* keyword, int32_t* status) {
    if (status != nullptr) *status = kNoError;
    const int32_t wantCount = countNames(want);
    const int32_t haveCount = countNames(have);
    if (wantCount == 0 || haveCount == 0) return 0;
    if (keyword == nullptr) keyword = kUserInterfaceService;
    auto** wants = static_cast<LocaleRecord**>(zvm::kitAlloc(sizeof(LocaleRecord*) * static_cast<size_t>(wantCount)));
    auto** haves = static_cast<LocaleRecord**>(zvm::kitAlloc(sizeof(LocaleRecord*) * static_cast<size_t>(haveCount)));
    for (int32_t i = 0; i < wantCount; ++i) wants[i] = openLocale(want[i], nullptr);
    for (int32_t i = 0; i < haveCount; ++i) haves[i] = openLocale(have[i], nullptr);
    int32_t placed = 0;
    for (int32_t groupStart = 0; groupStart < wantCount;) {
        int32_t groupEnd = groupStart + 1;
        while (groupEnd < wantCount && scoreNames(wants[groupStart], wants[groupEnd], keyword) >= kSameScriptScore) {
            ++groupEnd;
        }
        for (uint32_t threshold : kPassThresholds) {
            for (int32_t w = groupStart; w < groupEnd; ++w) {
                for (;;) {
                    int32_t best = -1;
                    uint32_t bestScore = threshold;
                    for (int32_t h = placed; h < haveCount; ++h) {
                        const uint32_t score = scoreNames(wants[w], haves[h], keyword);
                        if (score > bestScore) {
                            best = h;
                            bestScore = score;
                        }
                    }
                    if (best < 0) break;
                    // Move the chosen have to position placed; those between shift up by one.
                    LocaleRecord* record = haves[best];
                    const char* name = have[best];
                    for (int32_t k = best; k > placed; --k) {
                        haves[k] = haves[k - 1];
                        have[k] = have[k - 1];
                    }
                    haves[placed] = record;
                    have[placed] = name;
                    ++placed;
                }
            }
        }
        groupStart = groupEnd;
    }
    for (int32_t i = 0; i < wantCount; ++i) closeLocale(wants[i]);
    for (int32_t i = 0; i < haveCount; ++i) closeLocale(haves[i]);
    zvm::kitFree(wants);
    zvm::kitFree(haves);
    return placed;
}
