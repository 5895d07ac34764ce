// The service's tables beside CLDR as Debian ships it (unicode-cldr-core): every difference of
// the likely-subtag table and of the first weekday must be one of the checked-in lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/LocaleTables.h"
#include "platform/osx/Mac/NativeDateFormat.h"
#include "platform/osx/Mac/ServiceLocales.h"

namespace {

const char kSupplemental[] = "/usr/share/unicode/cldr/common/supplemental/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> ReadLines(const std::string& path) {
    std::set<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.insert(line);
    }
    return lines;
}

std::string DataFile(const char* name) { return std::string(std::getenv("QUENTH_TEST_DATA")) + "/" + name; }

void ExpectSameLines(const std::set<std::string>& found, const std::set<std::string>& listed) {
    for (const std::string& line : found) EXPECT_TRUE(listed.count(line)) << "not listed: " << line;
    for (const std::string& line : listed) EXPECT_TRUE(found.count(line)) << "listed but gone: " << line;
}

TEST(CldrComparisonTest, LikelySubtagsDifferOnlyWhereListed) {
    const std::string xml = ReadFile(std::string(kSupplemental) + "likelySubtags.xml");
    ASSERT_FALSE(xml.empty());
    std::map<std::string, std::string> cldr;
    const std::regex entry("<likelySubtag from=\"([a-z]+)\" to=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it) {
        cldr[(*it)[1]] = (*it)[2];
    }
    size_t count = 0;
    const LikelySubtags* rows = likelySubtagRows(&count);
    ASSERT_EQ(count, 240u);
    std::set<std::string> differences;
    const auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    for (size_t i = 0; i < count; ++i) {
        const LikelySubtags& row = rows[i];
        const std::string ours = std::string(row.language) + " " + row.script + " " + dash(row.region);
        const auto found = cldr.find(row.language);
        if (found == cldr.end()) {
            differences.insert(ours + " | none");
            continue;
        }
        std::string script;
        std::string region;
        std::stringstream parts(found->second);
        std::string part;
        std::getline(parts, part, '_');
        std::getline(parts, script, '_');
        std::getline(parts, region, '_');
        if (script != row.script || region != row.region)
            differences.insert(ours + " | " + dash(script) + " " + dash(region));
    }
    ExpectSameLines(differences, ReadLines(DataFile("likely-subtags-differences.txt")));
}

TEST(CldrComparisonTest, FirstWeekdaysDifferOnlyWhereListed) {
    const std::string xml = ReadFile(std::string(kSupplemental) + "supplementalData.xml");
    ASSERT_FALSE(xml.empty());
    const std::map<std::string, int> days = {{"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3},
                                             {"thu", 4}, {"fri", 5}, {"sat", 6}};
    std::map<std::string, int> firstDay;
    const std::regex entry("<firstDay day=\"([a-z]+)\" +territories=\"([^\"]+)\"( alt=\"[^\"]+\")?");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it) {
        if ((*it)[3].matched) continue;
        std::stringstream territories((*it)[2].str());
        for (std::string region; territories >> region;) firstDay[region] = days.at((*it)[1]);
    }
    ASSERT_EQ(firstDay.count("US"), 1u);
    std::set<std::string> differences;
    for (int32_t i = 0; i < loadAvailableLocales(); ++i) {
        const LocaleRecord* entry = availableLocale(i);
        if (!hasExplicitRegion(*entry) || hasKeywords(*entry)) continue;
        const std::string region(effectiveRegion(*entry));
        const int cldrDay = firstDay.count(region) ? firstDay[region] : firstDay["001"];
        int32_t status = 0;
        NativeDateFormat* format = openDateFormat(kLongStyle, kLongStyle, entry, &status);
        const int32_t ours = getStyle(format, kFirstWeekdayQuery, &status);
        closeDateFormat(format);
        if (ours != cldrDay) {
            differences.insert(NameOf(entry) + " " + std::to_string(ours) + " | " + std::to_string(cldrDay));
        }
    }
    ExpectSameLines(differences, ReadLines(DataFile("first-weekday-differences.txt")));
}

}  // namespace
