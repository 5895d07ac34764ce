#include <gtest/gtest.h>

#include <regex>

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

UTF8String u(const char* s) { return UTF8String::fromCString(s); }
std::string s(const UTF8String& t) { return std::string(t.c_str(), size_t(t.length())); }

}  // namespace

TEST(ReplaceFirst, Table) {
    struct Case {
        const char* text;
        const char* macro;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"a[X]b[X]c", "[X]", "1", "a1b[X]c"}, {"[X]", "[X]", "", ""},
        {"none", "[X]", "1", "none"},         {"tail[X]", "[X]", "long value", "taillong value"},
        {"[x]", "[X]", "1", "[x]"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(replaceFirst(u(c.text), u(c.macro), u(c.value))), c.expected) << c.text;
}

TEST(ContentPlayhead, Table) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00:000"}, {3723004, "01:02:03:004"}, {90061001, "01:01:01:001"}, {999.9, "00:00:00:999"}};
    for (const auto& [ms, expected] : cases) EXPECT_EQ(s(formatContentPlayhead(ms)), expected) << ms;
}

TEST(ExpandMacros, ReplacesEachMacroOnceAndCaseSensitively) {
    kernel::startup(0, nullptr, nullptr);
    {
        VastParser parser;
        parser.setContentPlayhead(3723004);
        const std::string out = s(parser.expandMacros(
            u("http://t/x?ts=[timestamp]&cb=[CACHEBUSTING]&e=[ERRORCODE]&p=[CONTENTPLAYHEAD]&a=[ASSETURI]"
              "&again=[ERRORCODE]&up=[TIMESTAMP]")));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            out, m,
            std::regex(R"(http://t/x\?ts=(\d+)&cb=(\d+)&e=&p=01:02:03:004&a=&again=\[ERRORCODE\]&up=\[TIMESTAMP\])")))
            << out;
        // Milliseconds since the epoch: thirteen digits for the coming centuries.
        EXPECT_EQ(m[1].length(), 13) << out;
        EXPECT_EQ(s(parser.expandMacros(u("http://t/plain"))), "http://t/plain");
    }
    kernel::shutdown();
}

TEST(BeaconLogging, SecretsOfTheUrlAreMasked) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/track?sid=ab12&ev=start", "http://127.0.0.1:8080/track?sid=****&ev=****"},
        {"https://user:pw@ads.example/i?t=1#frag=x", "https://****@ads.example/i?t=****#frag=****"},
        {"http://host/path/only", "http://host/path/only"},
        {"http://host/p?flag&empty=&k=v", "http://host/p?flag&empty=&k=****"},
        {"http://host/p@x?y=z", "http://host/p@x?y=****"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(VastParser::maskedForLog(url), shown) << url;
}
