// A dropped uri-list is another client's: only local files come out, percent-decoded, and a list
// past its bounds is refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platformplayer/window/UriList.h"

namespace {

TEST(UriList, OnlyLocalFilesComeOutDecoded) {
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"two files, CRLF", "file:///tmp/a.dwz\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.dwz", "/tmp/b c.txt"}},
        {"localhost, LF, no last newline", "file://localhost/home/u/x\nfile:///y", {"/home/u/x", "/y"}},
        {"comments and blank lines", "# a comment\n\nfile:///z\n", {"/z"}},
        {"other schemes and hosts", "http://example.com/a\nfile://elsewhere/b\nfile:relative\nfile:///ok", {"/ok"}},
        {"UTF-8 escapes", "file:///t/%C3%A9t%c3%a9", {"/t/\xC3\xA9t\xC3\xA9"}},
        {"a NUL escape, a bad or short escape", "file:///a%00b\nfile:///c%zz\nfile:///d%4\nfile:///e%", {}},
        {"raw control bytes",
         std::string("file:///a\0b\nfile:///c\x01"
                     "d\nfile:///e",
                     33),
         {"/e"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths{"stale"};
        EXPECT_EQ(ParseFileUriList(c.list, &paths), !c.paths.empty()) << c.what;
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST(UriList, ListsPastTheirBoundsAreRefusedWhole) {
    std::string many;
    for (size_t i = 0; i <= kMaxUriListFiles; ++i) many += "file:///f" + std::to_string(i) + "\n";
    std::vector<std::string> paths;
    EXPECT_FALSE(ParseFileUriList(many, &paths));
    EXPECT_TRUE(paths.empty());
    many.resize(many.rfind("file:"));  // exactly the most files a list may hold
    EXPECT_TRUE(ParseFileUriList(many, &paths));
    EXPECT_EQ(paths.size(), kMaxUriListFiles);
    const std::string huge = "file:///" + std::string(kMaxUriListBytes, 'a');
    EXPECT_FALSE(ParseFileUriList(huge, &paths));
}

}  // namespace
