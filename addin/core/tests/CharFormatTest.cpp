#include <gtest/gtest.h>

#include <string>

#include "core/CharFormat.h"
#include "core/ResourceFork.h"
#include "core/testing/ResourceForkBuilder.h"
#include "platform/testing/TraceRecorder.h"

namespace {

TEST(CharFormatTest, EqualityIgnoresMetricsAndTargetCase) {
    CharFormat a, b;
    EXPECT_TRUE(CharFormat::Equals(a, b));
    EXPECT_EQ(a.colour, 0xFF000000u);
    EXPECT_EQ(a.height, -1);
    b.styleFlags |= CharFormat::kMetricsCached;
    EXPECT_TRUE(CharFormat::Equals(a, b));
    a.SetTarget("frame");
    b.SetTarget("FRAME");
    EXPECT_TRUE(CharFormat::Equals(a, b));
    EXPECT_EQ(b.styleFlags & CharFormat::kMetricsCached, 0u);
    b.SetURL("http://a.example/", false);
    EXPECT_FALSE(CharFormat::Equals(a, b));
    a.SetURL("http://a.example/", false);
    a.SetFace("Arial", 8);
    EXPECT_FALSE(CharFormat::Equals(a, b));
    b.SetFace("Arial", 8);
    EXPECT_TRUE(CharFormat::Equals(a, b));
    b.letterSpacing = 20;
    EXPECT_FALSE(CharFormat::Equals(a, b));
}

TEST(CharFormatTest, URLsTargetsAndNamesAreCut) {
    CharFormat f;
    const std::string url(200, 'u');
    f.SetURL(url.c_str(), false);
    EXPECT_EQ(f.url.length(), 128);
    f.SetURL(url.c_str(), true);
    EXPECT_EQ(f.url.length(), 200);
    f.SetTarget(std::string(40, 't').c_str());
    EXPECT_EQ(std::string(f.target), std::string(31, 't'));
    f.font->SetName(std::string(200, 'n').c_str(), 6);
    EXPECT_EQ(f.font->utf8Name().length(), 127);
    f.font->SetName("Legacy", 5);
    EXPECT_STREQ(f.font->legacyName().c_str(), "Legacy");
    EXPECT_STREQ(f.font->utf8Name().c_str(), "");
    f.font->SetName("Unicode", 6);
    EXPECT_STREQ(f.font->legacyName().c_str(), "");
    EXPECT_STREQ(f.font->utf8Name().c_str(), "Unicode");
}

TEST(CharFormatTest, CopiesAndSetKeepTheirOwnFont) {
    CharFormat a;
    a.Set("Times", 240, CharFormat::kBold | CharFormat::kUnderline, 0xFF112233u, 8);
    a.SetURL("http://x/", true);
    CharFormat b(a);
    EXPECT_NE(b.font, a.font);
    EXPECT_EQ(b.font->owner(), &b);
    EXPECT_TRUE(CharFormat::Equals(a, b));
    CharFormat c;
    c = a;
    CharFormat& self = c;
    c = self;  // self-assignment does nothing
    EXPECT_TRUE(CharFormat::Equals(a, c));
    a.Set("Times", 240, CharFormat::kBold, 0xFF112233u, 8);
    EXPECT_STREQ(a.url.c_str(), "");
    EXPECT_EQ(a.metrics[1], -1);
}

class CountingDevice : public DrawingDevice {
public:
    void SelectFormat(CharFormat&, int argument) override { selected = argument; }
    void ReportMetrics(int32_t metrics[3]) override {
        ++reports;
        metrics[0] = 10, metrics[1] = 11, metrics[2] = 12;
    }
    int selected = 0, reports = 0;
};

TEST(CharFormatTest, MetricsAreCachedUntilInvalidated) {
    CharFormat f;
    CountingDevice device;
    f.EnsureMetrics(device, 7);
    f.EnsureMetrics(device, 7);
    EXPECT_EQ(device.reports, 1);
    EXPECT_EQ(device.selected, 7);
    EXPECT_EQ(f.metrics[2], 12);
    f.SetTarget("x");
    EXPECT_EQ(f.metrics[0], -1);
    EXPECT_EQ(f.metrics[1], 11);
    f.EnsureMetrics(device, 7);
    EXPECT_EQ(device.reports, 2);
}

std::string Find(const std::string& fork, const char (&type)[5], int16_t id) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!FindResource(reinterpret_cast<const uint8_t*>(fork.data()), fork.size(), ResourceType(type), id, &data,
                      &length))
        return "<none>";
    return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(ResourceForkTest, FindsResourcesByTypeAndId) {
    ResourceForkBuilder builder;
    builder.Add("vers", 2, "two");
    builder.Add("data", 128, "zipped");
    builder.Add("vers", 1, "one");
    builder.Add("data", -5, "negative");
    const std::string fork = builder.Build();
    EXPECT_EQ(Find(fork, "vers", 2), "two");
    EXPECT_EQ(Find(fork, "vers", 1), "one");
    EXPECT_EQ(Find(fork, "data", 128), "zipped");
    EXPECT_EQ(Find(fork, "data", -5), "negative");
    EXPECT_EQ(Find(fork, "vers", 3), "<none>");
    EXPECT_EQ(Find(fork, "icns", 2), "<none>");
}

TEST(ResourceForkTest, EveryTruncationAndCorruptionIsRejected) {
    ResourceForkBuilder builder;
    builder.Add("vers", 2, "payload");
    const std::string fork = builder.Build();
    // The fork ends with the reference's four reserved bytes, which nothing reads.
    for (size_t cut = 0; cut < fork.size() - 4; ++cut) EXPECT_EQ(Find(fork.substr(0, cut), "vers", 2), "<none>") << cut;
    // Offsets pointing far outside: the data area, the map, the resource length.
    for (size_t at : {size_t{0}, size_t{4}, size_t{256}}) {
        std::string bad = fork;
        bad[at] = '\x7F';
        EXPECT_EQ(Find(bad, "vers", 2), "<none>") << at;
    }
    EXPECT_FALSE(FindResource(nullptr, 0, 0, 0, nullptr, nullptr));
}

TEST(ResourceForkTest, VersionStrings) {
    struct Case {
        std::string resource;
        const char* version;
    } const cases[] = {
        {VersionResource("10.3 r2"), "10.3.2.0"},
        {VersionResource("9.0 b 12"), "9.0..0"},
        {VersionResource(""), ".0"},
        {std::string("\0\0\0\0\0\0\x09"
                     "1.0",
                     10),
         ""},  // the length byte reaches past the resource
        {std::string("\0\0\0\0\0", 5), ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VersionStringFromResource(reinterpret_cast<const uint8_t*>(c.resource.data()),
                                               static_cast<uint32_t>(c.resource.size()))
                         .c_str(),
                     c.version)
            << c.resource;
}

}  // namespace
