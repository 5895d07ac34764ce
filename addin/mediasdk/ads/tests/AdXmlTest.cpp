#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mediasdk/ads/AdXml.h"

namespace mediasdk {
namespace {

using kernel::UTF8String;
using namespace adxml;

UTF8String u(const char* s) { return UTF8String::fromCString(s); }

std::map<std::string, std::string> entries(StringMap& map) {
    std::map<std::string, std::string> out;
    map.table().forEach(
        [&](const UTF8String& k, const UTF8String& v) { out[std::string(view(k))] = std::string(view(v)); });
    return out;
}

struct Doc {
    explicit Doc(const char* text) : doc(XmlDomDocument::create()) {
        EXPECT_EQ(doc->parse(text), 0);
        root = doc->firstChildElement("");
    }
    ~Doc() { XmlDomDocument::destroy(doc); }
    XmlDomDocument* doc;
    XmlDomNode* root;
};

TEST(AdXml, MetaContentTakesTheFirstMetaOfExactlyThatName) {
    Doc d("<seq><meta name='dur' content='30'/><meta name='dur' content='45'/><meta name='max' content=''/>"
          "<meta name='max' content='9'/><meta name='Ptype' content='m'/>text<setvalue/></seq>");
    ElementList metas;
    childElementsNamed(d.root, "meta", &metas);
    ASSERT_EQ(metas.count(), 5u);
    EXPECT_EQ(view(metaContent(metas, "dur")), "30");
    EXPECT_EQ(view(metaContent(metas, "max")), "");  // the first one counts even when empty
    EXPECT_EQ(view(metaContent(metas, "ptype")), "");
    EXPECT_EQ(view(metaContent(metas, "none")), "");
    // Not cleared first: a second call appends.
    childElementsNamed(d.root, "setvalue", &metas);
    EXPECT_EQ(metas.count(), 6u);
    ElementList filtered;
    ASSERT_TRUE(filtered.append(d.root));
    EXPECT_EQ(elementsWithAttribute(metas, "content", "30", &filtered), 0);
    ASSERT_EQ(filtered.count(), 1u);
    EXPECT_EQ(filtered[0], metas[0]);
    EXPECT_EQ(view(attributeValue(nullptr, "x")), "");
    EXPECT_EQ(view(attributeValue(d.root, "missing")), "");
}

TEST(AdXml, KeyValueListsJoinPiecesWithoutSeparator) {
    const struct {
        const char* text;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {" a =1 ", {{"a", "1 "}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"a=1&junk&b=2", {{"a", "1"}, {"b", "2"}}},
        {"x&y=2", {{"x", "y"}}},
        {"a=1=2", {{"a", "1"}}},
        {"&&", {{"", ""}}},
        {"", {}},
        {"=v", {{"", "v"}}},
    };
    for (const auto& c : cases) {
        StringMap map;
        EXPECT_EQ(parseKeyValueList(u(c.text), "&", "=", &map), 0);
        EXPECT_EQ(entries(map), c.expected) << c.text;
    }
}

TEST(AdXml, ClockTimesReadWholeSeconds) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"01:02:03", 3723}, {"00:00:30.5", 30},
        {"45", 45},         {"", 0},
        {"-00:00:05", 5},   {"-01:00:00", -3600},
        {"1:2:3:4", 3723},  {"02:30", 150},
        {"abc", 0},         {"2147483647:59:59", 2147483647.0 * 3600 + 3599},
    };
    for (const auto& c : cases) EXPECT_EQ(clockTimeToSeconds(u(c.text)), c.seconds) << c.text;
}

TEST(AdXml, LeadingIntegersFollowTheCLibrary) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"15000", 15000},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(leadingInt(u(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace mediasdk
