#include <gtest/gtest.h>

#include <string>

#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const uint8_t kNoReferences[] = {0};

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// Parses the first element of the text into info (with the given parent level).
int32_t parse(const std::string& xml, DASHSegmentInfo* info, const DASHSegmentInfo* parent = nullptr,
              const DASHLoadContext& context = {}) {
    MPDXmlTokenizer tokenizer;
    tokenizer.collapseWhitespace = true;
    tokenizer.open(xml.data(), false, true, true, int32_t(xml.size()));
    XmlToken token;
    if (tokenizer.next(&token, kNoReferences) != 0) return -100;
    return info->parseElement(context, parent, &tokenizer, &token);
}

std::string url(const DASHSegmentInfo& info, int64_t number, const std::string& id = "v1", int64_t bandwidth = 800000) {
    kernel::UTF8String out;
    int64_t start = 0;
    int64_t length = 0;
    if (!info.segmentURL(number, &out, u8(id), bandwidth, &start, &length)) return "<none>";
    return str(out);
}
}  // namespace

TEST(DASHSegmentInfo, TimelineRepeatsAndTimes) {
    DASHSegmentInfo info;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"1000\" media=\"$Time$.m4s\" initialization=\"init.mp4\">"
                    "<SegmentTimeline><S t=\"900000\" d=\"2000\" r=\"2\"/><S d=\"1000\" r=\"-1\"/></SegmentTimeline>"
                    "</SegmentTemplate>",
                    &info),
              kStatusSuccess);
    const DASHSegmentTimeline& tl = *info.segmentTemplate->timeline;
    ASSERT_EQ(tl.entries.count(), 2u);
    EXPECT_EQ(tl.entries[1].r, 2147483646);
    int64_t start = 0;
    int64_t end = 0;
    ASSERT_TRUE(info.segmentTimeRange(0, &start, &end));
    EXPECT_EQ(start, 0);  // t is not consulted
    EXPECT_EQ(end, 2 * kSecond);
    ASSERT_TRUE(info.segmentTimeRange(4, &start, &end));
    EXPECT_EQ(start, 7 * kSecond);
    EXPECT_EQ(end, 8 * kSecond);
    EXPECT_EQ(info.segmentAtTime(7 * kSecond + 1), 4u);
    EXPECT_EQ(info.segmentAtTime(3 * kSecond), 1u);
    EXPECT_EQ(url(info, 1), "2000.m4s");
    EXPECT_EQ(url(info, -1), "init.mp4");
    EXPECT_EQ(info.segmentCount(0), int64_t(3) + 2147483647);
}

// An explicit S@t after the end of the entry before it leaves a gap: the segments after it take
// their times (and $Time$ names) from it, and a time in the gap finds the first segment after it.
TEST(DASHSegmentInfo, TimelineGapsFollowTheExplicitStart) {
    DASHSegmentInfo info;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"1000\" media=\"$Time$.m4s\">"
                    "<SegmentTimeline><S t=\"0\" d=\"2000\" r=\"1\"/><S t=\"6000\" d=\"2000\"/>"
                    "<S d=\"1000\"/><S t=\"8500\" d=\"1000\"/></SegmentTimeline></SegmentTemplate>",
                    &info),
              kStatusSuccess);
    const struct {
        int64_t number;
        int64_t start;
        int64_t end;
        const char* url;
    } cases[] = {
        {1, 2 * kSecond, 4 * kSecond, "2000.m4s"},
        {2, 6 * kSecond, 8 * kSecond, "6000.m4s"},  // after the gap from 4 s to 6 s
        {3, 8 * kSecond, 9 * kSecond, "8000.m4s"},
        {4, 9 * kSecond, 10 * kSecond, "9000.m4s"},  // an explicit start inside the entry before is its end
    };
    for (const auto& c : cases) {
        int64_t start = 0;
        int64_t end = 0;
        ASSERT_TRUE(info.segmentTimeRange(c.number, &start, &end)) << c.number;
        EXPECT_EQ(start, c.start) << c.number;
        EXPECT_EQ(end, c.end) << c.number;
        EXPECT_EQ(url(info, c.number), c.url);
    }
    EXPECT_EQ(info.segmentAtTime(5 * kSecond), 2u);
    EXPECT_EQ(info.segmentAtTime(6 * kSecond + 1), 2u);
    EXPECT_EQ(info.segmentAtTime(9 * kSecond + 1), 4u);
}

TEST(DASHSegmentInfo, TemplateExpansion) {
    const struct {
        const char* media;
        int64_t number;
        const char* expected;
    } cases[] = {
        {"seg-$Number%05d$.m4s", 3, "seg-00010.m4s"},
        {"a$$b-$Number$", 0, "a$b-7"},
        {"$RepresentationID%04d$/x", 0, "00ab/x"},
        {"x-$Unknown$-y", 0, "x-"},
        {"w-$Number%065d$", 0, "w-"},
        {"w-$Number%064d$", 0, "w-0000000000000000000000000000000000000000000000000000000000000007"},
        {"b$Bandwidth$-t$Time$", 2, "b800000-t8000"},
        {"open-$Number", 0, "open-"},
        {"pct-$Number%5d$", 0, "pct-"},
        {"end$", 0, "end"},
    };
    for (const auto& c : cases) {
        DASHSegmentInfo info;
        ASSERT_EQ(
            parse(std::string("<SegmentTemplate startNumber=\"7\" duration=\"4000\" timescale=\"1000\" media=\"") +
                      c.media + "\"/>",
                  &info),
            kStatusSuccess)
            << c.media;
        EXPECT_EQ(url(info, c.number, "ab"), c.expected) << c.media;
    }
}

TEST(DASHSegmentInfo, ByteRanges) {
    const struct {
        const char* text;
        bool ok;
        int64_t start;
        int64_t length;
    } cases[] = {
        {"500", true, 500, kNoTime}, {"500-", false, 500, 0},
        {"500-abc", false, 500, 0},  {"0-0", true, 0, 1},
        {"abc", false, 0, 0},        {"100-199", true, 100, 100},
        {"200-100", false, 200, 0},  {"99999999999999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        int64_t start = 0;
        int64_t length = 0;
        EXPECT_EQ(parseByteRange(c.text, &start, &length), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(length, c.length) << c.text;
        }
    }
}

TEST(DASHSegmentInfo, ListsBasesInheritanceAndPlainBaseURL) {
    DASHSegmentInfo list;
    ASSERT_EQ(
        parse("<SegmentList duration=\"2\" timescale=\"1\"><Initialization sourceURL=\"init.mp4\" range=\"0-99\"/>"
              "<SegmentURL media=\"a.m4s\" mediaRange=\"100-199\"/><SegmentURL media=\"b.m4s\"/><SegmentURL/>"
              "</SegmentList>",
              &list),
        kStatusSuccess);
    EXPECT_EQ(url(list, 1), "b.m4s");
    EXPECT_EQ(url(list, 2), "<none>");
    kernel::UTF8String out;
    int64_t start = -1;
    int64_t length = -1;
    ASSERT_TRUE(list.segmentURL(0, &out, u8("x"), 0, &start, &length));
    EXPECT_EQ(start, 100);
    EXPECT_EQ(length, 100);
    ASSERT_TRUE(list.segmentURL(-1, &out, u8("x"), 0, &start, &length));
    EXPECT_EQ(str(out), "init.mp4");
    EXPECT_EQ(length, 100);
    int64_t s = 0;
    int64_t e = 0;
    ASSERT_TRUE(list.segmentTimeRange(2, &s, &e));
    EXPECT_EQ(s, 4 * kSecond);
    EXPECT_EQ(list.segmentAtTime(5 * kSecond), 2u);
    EXPECT_EQ(list.segmentCount(0), 3);

    // A level without addressing serves its BaseURL as segment 0.
    DASHSegmentInfo none;
    EXPECT_EQ(url(none, 0), "");
    EXPECT_EQ(url(none, 1), "<none>");
    EXPECT_EQ(none.segmentCount(10 * kSecond), 1);

    // The representation level takes what it lacks from the adaptation set.
    DASHSegmentInfo set;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"90000\" duration=\"180000\" media=\"$Number$.ts\"/>", &set),
              kStatusSuccess);
    DASHSegmentInfo rep;
    ASSERT_EQ(parse("<SegmentTemplate startNumber=\"5\" media=\"r-$Number$.ts\" presentationTimeOffset=\"900\"/>", &rep,
                    &set),
              kStatusSuccess);
    EXPECT_EQ(rep.segmentTemplate->startNumber, 1);  // the parent's startNumber wins
    EXPECT_EQ(rep.segmentTemplate->timescale, 90000u);
    EXPECT_EQ(rep.segmentTemplate->presentationTimeOffset, 0u);
    EXPECT_EQ(url(rep, 0), "r-1.ts");
    ASSERT_TRUE(rep.segmentTimeRange(1, &s, &e));
    EXPECT_EQ(s, 2 * kSecond);  // no presentationTimeOffset shift
    EXPECT_EQ(rep.segmentCount(5 * kSecond), 3);
    DASHSegmentInfo child;
    child.inheritFrom(list);
    EXPECT_EQ(child.segmentLists.count(), 1u);
    EXPECT_EQ(url(child, 0), "a.m4s");
}

TEST(DASHSegmentInfo, RefusedElements) {
    for (const char* xml :
         {"<SegmentTemplate><SegmentTimeline><S t=\"0\"/></SegmentTimeline></SegmentTemplate>",
          "<SegmentBase><Initialization sourceURL=\"a\"/><Initialization sourceURL=\"b\"/></SegmentBase>",
          "<SegmentTemplate><SegmentTimeline/><SegmentTimeline/></SegmentTemplate>",
          "<SegmentList><SegmentURL media=\"a\"/>", "<SegmentTemplate timescale=\"0\"/>",
          "<SegmentTemplate duration=\"0\"/>", "<SegmentList duration=\"-4\"/>",
          // A repeat to the top of 32 bits, then a segment of negative length; one of no length.
          "<SegmentTemplate><SegmentTimeline><S d=\"2\" r=\"2147483647\"/><S d=\"-5\"/></SegmentTimeline>"
          "</SegmentTemplate>",
          "<SegmentTemplate><SegmentTimeline><S d=\"0\"/></SegmentTimeline></SegmentTemplate>"}) {
        DASHSegmentInfo info;
        EXPECT_EQ(parse(xml, &info), kStatusParseError) << xml;
    }
    DASHSegmentInfo other;
    EXPECT_EQ(parse("<Representation id=\"x\"/>", &other), kStatusSuccess);
    EXPECT_EQ(other.segmentTemplate, nullptr);
}

TEST(DASHSegmentInfo, RemoteSegmentList) {
    FakeFetcher fetcher;
    fetcher.serve("http://cdn.test/list.xml",
                  "<SegmentList duration=\"2\"><SegmentURL media=\"r0.m4s\"/></SegmentList>");
    DASHLoadContext context;
    context.loader = &fetcher;
    context.base = u8("http://cdn.test/manifest.mpd");
    DASHSegmentInfo info;
    ASSERT_EQ(parse("<SegmentList xlink:href=\"list.xml\"/>", &info, nullptr, context), kStatusSuccess);
    EXPECT_EQ(str(info.segmentLists[0]->href), "");
    EXPECT_EQ(url(info, 0), "r0.m4s");
    DASHSegmentInfo missing;
    EXPECT_EQ(parse("<SegmentList xlink:href=\"gone.xml\"/>", &missing, nullptr, context), kStatusFileNotFound);
}

TEST(DASHSegmentInfo, LiveWindowMovesKeepNumbers) {
    DASHSegmentInfo first;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"1\" startNumber=\"10\" media=\"$Number$\"><SegmentTimeline>"
                    "<S d=\"2\" r=\"4\"/></SegmentTimeline></SegmentTemplate>",
                    &first),
              kStatusSuccess);
    DASHSegmentInfo reloaded;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"1\" startNumber=\"13\" media=\"$Number$\"><SegmentTimeline>"
                    "<S d=\"2\" r=\"4\"/></SegmentTimeline></SegmentTemplate>",
                    &reloaded),
              kStatusSuccess);
    int64_t s = 0;
    int64_t e = 0;
    ASSERT_TRUE(first.segmentTimeRange(4, &s, &e));
    const int64_t before = s;
    ASSERT_EQ(first.segmentTemplate->mergeRefreshed(reloaded.segmentTemplate.get(), 0), kStatusSuccess);
    EXPECT_EQ(first.segmentTemplate->numberOffset, 3);
    ASSERT_TRUE(first.segmentTimeRange(4, &s, &e));
    EXPECT_EQ(s, before);  // number 4 still names the same segment
    EXPECT_EQ(url(first, 4), "14");
    EXPECT_FALSE(first.segmentTimeRange(2, &s, &e));  // it left the window
    EXPECT_EQ(first.segmentTemplate->mergeRefreshed(nullptr, 0), 6);

    DASHSegmentInfo plain;
    ASSERT_EQ(parse("<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/>", &plain), kStatusSuccess);
    ASSERT_EQ(plain.segmentTemplate->mergeRefreshed(plain.segmentTemplate.get(), 6 * kSecond), kStatusSuccess);
    ASSERT_TRUE(plain.segmentTimeRange(0, &s, &e));
    EXPECT_EQ(s, 6 * kSecond);
}
