#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Fpcre.h"
#include "core/PathEllipsis.h"
#include "core/ZorvelString.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

std::vector<std::string> Split(const std::string& subject, const char* pattern, int* count = nullptr) {
    FpcreSegmentList list;
    const int n = fpcre_easy_split(subject.data(), static_cast<int>(subject.size()), pattern, "", &list);
    if (count != nullptr) *count = n;
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i)
        out.emplace_back(list.segments[i]->bytes == nullptr ? "" : list.segments[i]->bytes,
                         static_cast<size_t>(list.segments[i]->length));
    return out;
}

TEST(FpcreTest, SplitCases) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("a,b,,c", ","), (V{"a", "b", "", "c"}));
    EXPECT_EQ(Split("", ","), (V{""}));
    EXPECT_EQ(Split("abc", ","), (V{"abc"}));
    EXPECT_EQ(Split(",a,", ","), (V{"", "a", ""}));
    // A pattern that matches the empty text still ends.
    EXPECT_EQ(Split("abc", "x*"), (V{"a", "b", "c", ""}));
    EXPECT_EQ(Split("a1b", "\\d*"), (V{"a", "b", ""}));
    std::string many;
    for (int i = 0; i < 25; ++i) many += "x;";
    EXPECT_EQ(Split(many, ";").size(), 26u);
}

TEST(FpcreTest, ReplaceAllIsLiteral) {
    FpcreOutput out;
    EXPECT_EQ(fpcre_easy_replace_all("a1b22c", 6, "\\d+", "", "-", 1, &out), 2);
    EXPECT_EQ(std::string(out.bytes, out.length), "a-b-c");
    EXPECT_EQ(fpcre_easy_replace_all("xAx", 3, "a", "i", "$1\\", 3, &out), 1);
    EXPECT_EQ(std::string(out.bytes, out.length), "x$1\\x");
    EXPECT_EQ(fpcre_easy_replace_all("", 0, "a", "", "b", 1, &out), 0);
    EXPECT_EQ(out.bytes, nullptr);
}

TEST(FpcreTest, MatchAndExtractAQuotedBoundary) {
    // A multipart body's boundary comes from outside and is quoted before it reaches the pattern.
    const std::string boundary = "--a.b+c(d)";
    ZorvelString quoted;
    ASSERT_EQ(fpcre_quotemeta(boundary.data(), static_cast<int>(boundary.size()), &quoted), 1);
    const std::string body = "x\r\n--a.b+c(d)\r\nContent-Disposition: form-data; NAME=\"file\"\r\n";
    RegexPattern record;
    RegexMatch holder;
    const int pairs =
        fpcre_easy_match(body.data(), static_cast<int>(body.size()), "%s\\r\\ncontent-disposition:.*name=\"([^\"]*)\"",
                         "i", &record, &holder, quoted.c_str());
    ASSERT_EQ(pairs, 2);
    FpcreOutput out;
    EXPECT_EQ(fpcre_extract(body.data(), static_cast<int>(body.size()), &holder, 1, &out), 4);
    EXPECT_EQ(std::string(out.bytes), "file");
    EXPECT_EQ(fpcre_easy_match(body.data(), static_cast<int>(body.size()), "nomatch", "", &record, &holder), 0);
    EXPECT_EQ(fpcre_easy_match(body.data(), 0, "x", "", &record, &holder), 0);
}

TEST(FpcreTest, QuotemetaEscapesEveryOtherByte) {
    ZorvelString out;
    EXPECT_EQ(fpcre_quotemeta("a.b\n", 4, &out), 1);
    EXPECT_STREQ(out.c_str(), "a\\.b\\x0A");
    EXPECT_EQ(fpcre_quotemeta("_Z9\x7F\xC3", 5, &out), 1);
    EXPECT_STREQ(out.c_str(), "_Z9\\x7F\\xC3");
    EXPECT_EQ(fpcre_quotemeta("", 0, &out), 1);
    EXPECT_STREQ(out.c_str(), "");
}

TEST(FpcreTest, ErrorsAreTracedAndLeaveOutputsAlone) {
    TraceRecorder trace;
    RegexPattern record;
    RegexMatch holder;
    FpcreOutput out;
    FpcreSegmentList list;
    EXPECT_EQ(fpcre_easy_match("abc", 3, "a", "q", &record, &holder), -1);
    EXPECT_TRUE(trace.contains("unknown flags q to compile_pattern_v\n"));
    EXPECT_EQ(fpcre_easy_match("abc", 3, "a(", "", &record, &holder), -1);
    EXPECT_EQ(trace.lines().back().rfind("pcre_compile fails, err '", 0), 0u) << trace.lines().back();
    EXPECT_EQ(fpcre_easy_match("abc", 3, "", "", &record, &holder), -1);
    EXPECT_TRUE(trace.contains("bad args to fpcre_easy_match\n"));
    EXPECT_EQ(fpcre_extract("abc", 3, &holder, 0, &out), -1);
    EXPECT_TRUE(trace.contains("bad args to fpcre_extract\n"));
    // The pairs of the match data: every group of the pattern and the whole match.
    ASSERT_EQ(fpcre_easy_match("abc", 3, "(x)?b", "", &record, &holder), 2);
    EXPECT_EQ(fpcre_extract("abc", 3, &holder, 1, &out), -1);
    EXPECT_EQ(fpcre_extract("abc", 3, &holder, 7, &out), -1);
    EXPECT_EQ(out.bytes, nullptr);
    EXPECT_EQ(fpcre_easy_split(nullptr, 3, ",", "", &list), -1);
    EXPECT_EQ(fpcre_easy_replace_all("abc", 3, "b", "", nullptr, 0, &out), -1);
    EXPECT_EQ(fpcre_quotemeta(nullptr, 3, nullptr), -1);
    EXPECT_EQ(list.count, 0);
}

// One pixel per byte.
class ByteWidth : public TextWidthMeasurer {
public:
    int Width(const char* utf8) override { return static_cast<int>(std::string(utf8).size()); }
};

std::string Ellipsis(const char* text, char separator, int width, int mode) {
    ByteWidth measurer;
    char* result = PathEllipsis(measurer, text, separator, width, mode);
    std::string out = result;
    zvm::systemFree(result);
    return out;
}

TEST(PathEllipsisTest, HostNamesKeepTheirEnd) {
    // "...ample.org" is 12 pixels: the limit is width - 5.
    EXPECT_EQ(Ellipsis("media.example.org", '.', 17, kEllipsisKeepEnd), "...org");
    EXPECT_EQ(Ellipsis("media.example.org", '.', 19, kEllipsisKeepEnd), "...example.org");
    EXPECT_EQ(Ellipsis("media.example.org", '.', 22, kEllipsisKeepEnd), "media.example.org");
    EXPECT_EQ(Ellipsis("abcdefgh", '.', 10, kEllipsisKeepEnd), "...gh");
}

TEST(PathEllipsisTest, PathsKeepTheirStartAndLastComponent) {
    // '/Users/...' and '/report.txt' make 21 pixels.
    EXPECT_EQ(Ellipsis("/Users/someone/Documents/report.txt", '/', 30, kEllipsisKeepStartAndLast),
              "/Users/.../report.txt");
    EXPECT_EQ(Ellipsis("/Users/someone/Documents/report.txt", '/', 5 + 35, kEllipsisKeepStartAndLast),
              "/Users/someone/Documents/report.txt");
    EXPECT_EQ(Ellipsis("abcdefghij", '/', 12, kEllipsisKeepStartAndLast), "abcd...");
    // The minimal form does not fit: the end goes, the last component with it.
    EXPECT_EQ(Ellipsis("a/bcdefghij", '/', 5 + 9, kEllipsisKeepStartAndLast), "a/bcde...");
}

TEST(PathEllipsisTest, HopelessWidthsAreTraced) {
    TraceRecorder trace;
    EXPECT_EQ(Ellipsis("abcdef", '/', 0, kEllipsisKeepStartAndLast), "...");
    EXPECT_TRUE(trace.contains("Can't create any fittable string?!\n"));
    EXPECT_EQ(Ellipsis("a/", '/', 0, kEllipsisKeepStartAndLast), "a/");
    EXPECT_TRUE(trace.contains("String doesn't fit, but doesn't contain minimum number of chars?!\n"));
    EXPECT_EQ(Ellipsis("abc", '.', 0, 7), "abc");
    EXPECT_EQ(trace.assertFailures(), 1);
    ByteWidth measurer;
    EXPECT_EQ(PathEllipsis(measurer, nullptr, '/', 10, 0), nullptr);
    // Multi-byte characters are cut whole, and a lead byte at the end cannot reach past it.
    EXPECT_EQ(Ellipsis("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", '/', 12, kEllipsisKeepStartAndLast), "\xC3\xA9\xC3\xA9...");
    EXPECT_EQ(Ellipsis("abcdefg\xF0", '/', 9, kEllipsisKeepEnd), "...\xF0");
}

}  // namespace
