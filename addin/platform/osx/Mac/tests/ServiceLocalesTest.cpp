// Matching requested locales against the platform's: scores, warnings, keywords of the actual
// locale, enumerations, preferred-locale ordering and the cache under several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/ServiceLocales.h"

namespace {

struct Resolved {
    std::string actual;
    int32_t status;
    bool bound;
};

Resolved Resolve(const char* requested, const char* service) {
    ServiceLocales pair{};
    int32_t status = 99;
    LocalePtr record = requested != nullptr ? Open(requested) : nullptr;
    EXPECT_EQ(openServiceLocales(&pair, record.get(), service, &status), 1);
    Resolved result{NameOf(pair.actual), status, pair.actual->cfLocale != nullptr};
    closeServiceLocales(&pair);
    return result;
}

struct ResolveCase {
    const char* requested;
    const char* service;
    const char* actual;
    int32_t status;
};

const ResolveCase kResolveCases[] = {
    {"i-default", kNumberFormatService, "en-US", kNoError},
    {nullptr, kCalendarService, "en-US", kNoError},
    {"", kCollationService, "en-US", kNoError},
    {"xx", kNumberFormatService, "en-US", kUsingDefaultWarning},
    {"en-US", kNumberFormatService, "en-US", kNoError},
    {"en_us", kCollationService, "en-US", kNoError},
    {"fr-FR", kCalendarService, "fr-FR", kNoError},
    {"en-XX", kNumberFormatService, "en-US", kUsingFallbackWarning},
    {"zh-TW", kNumberFormatService, "zh-Hant-TW", kNoError},
    {"th-TH@calendar=thai-buddhist", kCalendarService, "th-TH@calendar=buddhist", kNoError},
    {"ar-SA@calendar=civil-arabic;collation=standard", kCalendarService,
     "ar-SA@calendar=islamic-civil;collation=standard", kNoError},
    {"ar-SA@calendar=arabic", kCalendarService, "ar-SA@calendar=islamic", kNoError},
    {"de-DE@calendar=unknowncal", kCalendarService, "de-DE", kNoError},
    {"de-DE@calendar=japanese", kCalendarService, "de-DE@calendar=japanese", kNoError},
};

TEST(ServiceLocalesTest, ResolvesRequestedLocales) {
    for (const ResolveCase& c : kResolveCases) {
        SCOPED_TRACE(c.requested != nullptr ? c.requested : "(null)");
        const Resolved resolved = Resolve(c.requested, c.service);
        EXPECT_EQ(resolved.actual, c.actual);
        EXPECT_EQ(resolved.status, c.status);
    }
}

TEST(ServiceLocalesTest, ScoresFollowScriptRegionAndVariant) {
    LocalePtr want = Open("en-XX");
    const std::pair<const char*, uint32_t> cases[] = {
        {"en-US", 0xDD00}, {"en-GB", 0xD500}, {"en", 0xCD00}, {"fr-FR", 0}, {"en-XX", 0xF500},
    };
    for (const auto& [candidate, score] : cases) {
        int32_t status = 99;
        EXPECT_EQ(scoreLocaleMatch(want.get(), Open(candidate).get(), kNumberFormatService, &status), score)
            << candidate;
        EXPECT_EQ(status, kNoError);
    }
    // Keywords: the service keyword counts, and every keyword of either side counts once.
    LocalePtr keyed = Open("de-DE@collation=phonebook");
    EXPECT_EQ(scoreLocaleMatch(keyed.get(), Open("de-DE@collation=phonebook").get(), kCollationService, nullptr),
              0xFD00u + 0x200 + 2);
    EXPECT_EQ(scoreLocaleMatch(keyed.get(), Open("de-DE").get(), kCollationService, nullptr), 0xFD00u - 1);
}

TEST(ServiceLocalesTest, CurrentLocaleOfCollationHasNoPlatformLocale) {
    EXPECT_FALSE(Resolve("i-default", kCollationService).bound);
    EXPECT_TRUE(Resolve("i-default", kNumberFormatService).bound);
    EXPECT_TRUE(Resolve("de-DE", kCollationService).bound);
}

TEST(ServiceLocalesTest, KeywordsThatDoNotFitLeaveTheBestEntryWithAWarning) {
    // The platform's "zh-Hant-TW" is five bytes longer than the requested "zh-TW".
    std::string requested = "zh-TW@collation=stroke;calendar=gregorian";
    while (requested.size() < 198) requested += ";x=y";
    requested.resize(198);
    ServiceLocales pair{};
    int32_t status = 0;
    LocalePtr record = Open(requested.c_str());
    ASSERT_EQ(NameOf(record.get()), requested);
    ASSERT_EQ(openServiceLocales(&pair, record.get(), kNumberFormatService, &status), 1);
    EXPECT_EQ(NameOf(pair.actual), "zh-Hant-TW");
    EXPECT_EQ(status, kUsingFallbackWarning);
    EXPECT_EQ(NameOf(pair.requested), requested);
    closeServiceLocales(&pair);
}

TEST(ServiceLocalesTest, ServiceLocaleCopies) {
    ServiceLocales pair{};
    LocalePtr fr = Open("fr-CA");
    ASSERT_EQ(openServiceLocales(&pair, fr.get(), kCalendarService, nullptr), 1);
    int32_t status = 0;
    EXPECT_EQ(NameOf(LocalePtr(getServiceLocale(&pair, 0, &status)).get()), "fr-CA");
    EXPECT_EQ(NameOf(LocalePtr(getServiceLocale(&pair, 2, &status)).get()), "fr-CA");
    EXPECT_EQ(getServiceLocale(&pair, 3, &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);
    closeServiceLocales(&pair);
    EXPECT_EQ(openServiceLocales(nullptr, fr.get(), kCalendarService, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
}

std::vector<std::string> Enumerate(const char* service) {
    std::vector<std::string> names;
    int32_t status = 0;
    LocaleEnumeration* enumeration = openLocaleEnumeration(service, &status);
    while (nextEnumeratedLocale(enumeration, &status) == 1) {
        LocalePtr current(currentEnumeratedLocale(enumeration, &status));
        names.push_back(NameOf(current.get()));
    }
    EXPECT_EQ(status, kIndexOutOfBoundsError);
    EXPECT_EQ(currentEnumeratedLocale(enumeration, &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);
    closeLocaleEnumeration(enumeration);
    return names;
}

TEST(ServiceLocalesTest, EnumerationsListWhatResolvesToItself) {
    const std::vector<std::string> collation = Enumerate(kCollationService);
    EXPECT_EQ(Enumerate(kNumberFormatService), collation);
    EXPECT_EQ(Enumerate(kCalendarService), collation);
    const auto has = [&](const char* name) {
        return std::find(collation.begin(), collation.end(), name) != collation.end();
    };
    EXPECT_TRUE(has("en-US"));
    EXPECT_TRUE(has("zh-Hant-TW"));
    EXPECT_TRUE(has("sr-Latn-RS"));
    // "en" resolves to "en-US", which has an explicit region.
    EXPECT_FALSE(has("en"));
    EXPECT_GT(collation.size(), 300u);
}

std::vector<std::string> Preferred(std::vector<const char*> want, std::vector<const char*> have) {
    want.push_back(nullptr);
    have.push_back(nullptr);
    int32_t status = 99;
    const int32_t placed = determinePreferred(want.data(), have.data(), kUserInterfaceService, &status);
    EXPECT_EQ(status, kNoError);
    return std::vector<std::string>(have.begin(), have.begin() + placed);
}

TEST(ServiceLocalesTest, DeterminePreferredOrdersTheOfferedLocales) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(Preferred({"fr-CA", "en"}, {"en-GB", "fr-FR", "de", "fr-CA"}), (Names{"fr-CA", "fr-FR", "en-GB"}));
    // A null or empty name ends its list.
    EXPECT_EQ(Preferred({"fr-CA", nullptr, "en"}, {"en-GB", "fr-FR", "de", "fr-CA"}), (Names{"fr-CA", "fr-FR"}));
    EXPECT_EQ(Preferred({"", "en"}, {"en-GB"}), Names{});
    EXPECT_EQ(Preferred({"ja"}, {"en-GB", "de"}), Names{});
    // Names come back as written.
    EXPECT_EQ(Preferred({"de_de"}, {"en", "de_de", "DE-at"}), (Names{"de_de", "DE-at"}));
}

TEST(ServiceLocalesTest, CacheFillsOnceUnderSeveralThreads) {
    unloadAvailableLocales();
    constexpr int kThreads = 6;
    std::vector<std::string> actual(kThreads);
    std::vector<int32_t> counts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &actual, &counts] {
            LocalePtr requested = Open(t % 2 == 0 ? "de-AT" : "pt-BR");
            int32_t status = 0;
            LocalePtr resolved(resolveServiceLocale(requested.get(), kNumberFormatService, &status));
            actual[t] = NameOf(resolved.get());
            counts[t] = loadAvailableLocales();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(actual[t], t % 2 == 0 ? "de-AT" : "pt-BR");
        EXPECT_EQ(counts[t], countPlatformLocales());
    }
    EXPECT_EQ(availableLocaleCount(), countPlatformLocales());
}

}  // namespace
