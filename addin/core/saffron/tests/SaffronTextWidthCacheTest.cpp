#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/saffron/SaffronTextWidthCache.h"

namespace {

constexpr int32_t kSettings = 7, kSpacing = 20, kHeight = 240;

std::u16string Letters(size_t length) {
    std::u16string run(length, u'a');
    for (size_t i = 0; i < length; ++i) run[i] = static_cast<char16_t>(u'a' + i % 26);
    return run;
}

const uint16_t* Codes(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

// A width is found again only for the same settings, letter spacing, height and codes.
TEST(SaffronTextWidthCache, AWidthIsFoundOnlyUnderItsWholeKey) {
    SaffronTextWidthCache cache;
    const std::u16string hello = u"Hello";
    ASSERT_TRUE(cache.Insert(kSettings, kSpacing, kHeight, Codes(hello), 5, 1234.5));
    EXPECT_EQ(cache.keyBytes(), 16u + 2 * 5);
    const std::u16string other = u"Hellp";
    struct Case {
        const char* what;
        int32_t settings, spacing, height;
        const std::u16string* codes;
        int count;
        bool hit;
    } cases[] = {
        {"the same run", kSettings, kSpacing, kHeight, &hello, 5, true},
        {"another settings record", kSettings + 1, kSpacing, kHeight, &hello, 5, false},
        {"other letter spacing", kSettings, 0, kHeight, &hello, 5, false},
        {"another height", kSettings, kSpacing, kHeight + 20, &hello, 5, false},
        {"another last code", kSettings, kSpacing, kHeight, &other, 5, false},
        {"a prefix of the run", kSettings, kSpacing, kHeight, &hello, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double width = -1;
        EXPECT_EQ(cache.Lookup(c.settings, c.spacing, c.height, Codes(*c.codes), c.count, &width), c.hit);
        if (c.hit) EXPECT_EQ(width, 1234.5);
    }
    // Measured again, the run keeps one entry with the new width.
    ASSERT_TRUE(cache.Insert(kSettings, kSpacing, kHeight, Codes(hello), 5, 99.25));
    double width = 0;
    ASSERT_TRUE(cache.Lookup(kSettings, kSpacing, kHeight, Codes(hello), 5, &width));
    EXPECT_EQ(width, 99.25);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.keyBytes(), 16u + 2 * 5);
}

// Runs longer than 1023 codes are never kept, and none that is empty.
TEST(SaffronTextWidthCache, LongAndEmptyRunsAreNotKept) {
    SaffronTextWidthCache cache;
    const std::u16string longest = Letters(SaffronTextWidthCache::kLongestCachedRun);
    const std::u16string tooLong = Letters(SaffronTextWidthCache::kLongestCachedRun + 1);
    EXPECT_TRUE(cache.Insert(kSettings, 0, kHeight, Codes(longest), static_cast<int>(longest.size()), 1));
    EXPECT_FALSE(cache.Insert(kSettings, 0, kHeight, Codes(tooLong), static_cast<int>(tooLong.size()), 2));
    EXPECT_FALSE(cache.Insert(kSettings, 0, kHeight, Codes(longest), 0, 3));
    double width = 0;
    EXPECT_TRUE(cache.Lookup(kSettings, 0, kHeight, Codes(longest), static_cast<int>(longest.size()), &width));
    EXPECT_FALSE(cache.Lookup(kSettings, 0, kHeight, Codes(tooLong), static_cast<int>(tooLong.size()), &width));
    EXPECT_EQ(cache.count(), 1);
}

// Once its keys hold more than a mebibyte, the next lookup empties the cache; it fills again.
TEST(SaffronTextWidthCache, ACacheOverItsKeyBudgetIsEmptiedBeforeTheNextLookup) {
    SaffronTextWidthCache cache;
    const std::u16string run = Letters(1000);
    const size_t keyBytes = 16 + 2 * run.size();
    int32_t kept = 0;
    while (cache.keyBytes() <= SaffronTextWidthCache::kMaxKeyBytes) {
        ASSERT_TRUE(cache.Insert(kept, 0, kHeight, Codes(run), static_cast<int>(run.size()), kept));
        ++kept;
    }
    EXPECT_EQ(cache.keyBytes(), keyBytes * static_cast<size_t>(kept));
    double width = 0;
    EXPECT_FALSE(cache.Lookup(0, 0, kHeight, Codes(run), static_cast<int>(run.size()), &width))
        << "emptied, the first run is gone";
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.keyBytes(), 0u);
    ASSERT_TRUE(cache.Insert(0, 0, kHeight, Codes(run), static_cast<int>(run.size()), 5));
    EXPECT_TRUE(cache.Lookup(0, 0, kHeight, Codes(run), static_cast<int>(run.size()), &width));
    EXPECT_EQ(width, 5);
}

}  // namespace
