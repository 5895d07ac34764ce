#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

using namespace mediasdk;

namespace {
const uint8_t kNoReferences[] = {0};
const uint8_t kEntities[] = "<lt\0>gt\0&amp\0\"quot\0";

struct Read {
    int32_t kind;
    std::string name;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes = {};
};

// Every token up to the first non-zero result, which goes into *end.
std::vector<Read> tokens(const std::string& text, const uint8_t* references, int32_t* end, bool collapse = false,
                         bool skip = false) {
    MPDXmlTokenizer tokenizer;
    tokenizer.collapseWhitespace = collapse;
    tokenizer.open(text.data(), false, true, skip, int32_t(text.size()));
    std::vector<Read> out;
    XmlToken token;
    for (;;) {
        *end = tokenizer.next(&token, references);
        if (*end != 0) return out;
        Read r{token.kind, std::string(token.name, token.nameLength), token.selfClosing};
        for (const XmlAttribute* a = token.attributes; a != nullptr; a = a->next)
            r.attributes.push_back({a->name, a->value});
        out.push_back(r);
    }
}
}  // namespace

TEST(MPDXmlTokenizer, ReadsDeclarationTagsTextAndEnds) {
    const std::string mpd = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MPD type=\"static\" a = 'x y'><Period/>"
                            "<!-- note --><BaseURL>  http://a/b  &amp; &#65; </BaseURL></MPD>";
    int32_t end = 0;
    const std::vector<Read> t = tokens(mpd, kNoReferences, &end, true);
    EXPECT_EQ(end, kXmlEnd);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].kind, kXmlDeclaration);
    EXPECT_EQ(t[0].name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(t[1].name, "MPD");
    EXPECT_EQ(t[1].attributes, (std::vector<std::pair<std::string, std::string>>{{"a", "x y"}, {"type", "static"}}));
    EXPECT_EQ(t[2].name, "Period");
    EXPECT_TRUE(t[2].selfClosing);
    EXPECT_EQ(t[3].name, "BaseURL");
    EXPECT_EQ(t[4].kind, kXmlText);
    // Numeric references become their character's UTF-8; named ones without a table entry stay.
    EXPECT_EQ(t[4].name, " http://a/b &amp; A ");
    EXPECT_EQ(t[5].name, "/BaseURL");
    EXPECT_EQ(t[6].name, "/MPD");
}

TEST(MPDXmlTokenizer, ReferencesInTextAndValues) {
    int32_t end = 0;
    const std::vector<Read> t =
        tokens("<a href=\"x?a=1&AMP;b=2&#38;c=&#x263A;&#x1F600;\">&LT;&gt;&Quot;&#;&#x;&nope;&#-5;&#xD800;&</a>",
               kEntities, &end);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].attributes[0].second, "x?a=1&b=2&c=\xE2\x98\xBA\xF0\x9F\x98\x80");
    EXPECT_EQ(t[1].name, "<>\"&#;&#x;&nope;&");
    const std::vector<Read> plain = tokens("<a>&lt;</a>", kNoReferences, &end);
    EXPECT_EQ(plain[1].name, "&lt;");
}

TEST(MPDXmlTokenizer, DoctypeCDataAndByteOrderMark) {
    int32_t end = 0;
    const std::vector<Read> t =
        tokens("\xEF\xBB\xBF<!DOCTYPE x [<!ENTITY a \"<b>\">]><x><![CDATA[a < b]]>text", kNoReferences, &end);
    EXPECT_EQ(end, kXmlEnd);  // the text after the last tag is not reported
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, kXmlDoctype);
    EXPECT_EQ(t[0].name, "<!DOCTYPE x [<!ENTITY a \"<b>\">]>");
    EXPECT_EQ(t[2].kind, kXmlCData);
    EXPECT_EQ(t[2].name, "a < b");
}

TEST(MPDXmlTokenizer, MalformedInputs) {
    const struct {
        const char* text;
        int32_t result;
    } cases[] = {
        {"<a b=c>", kXmlBadTag},
        {"<a b=\"<\">", kXmlBadValue},
        {"<a b=\"open", kXmlBadValue},
        {"<a b>", kXmlBadTag},
        {"<>", kXmlBadTag},
        {"<a", kXmlBadTag},
        {"<a b=\"1\"", kXmlBadTag},
        {"<![CDATA[x", kXmlOpenCData},
        {"<?xml x", kXmlOpenDeclaration},
        {"<!DOCTYPE <x>", kXmlOpenDoctype},
        {"<!-- x", kXmlOpenComment},
        {"only text", kXmlEnd},
        {"", kXmlEnd},
    };
    for (const auto& c : cases) {
        int32_t end = 0;
        tokens(c.text, kNoReferences, &end);
        EXPECT_EQ(end, c.result) << c.text;
    }
}

TEST(MPDXmlTokenizer, AttributesWithoutSpaceLongNamesAndLookup) {
    int32_t end = 0;
    const std::string longName(300, 'n');
    const std::vector<Read> t = tokens("<x a=\"1\"b='2' " + longName + "=\"v\"/>", kNoReferences, &end);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].attributes.size(), 3u);
    EXPECT_EQ(t[0].attributes[2], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(t[0].attributes[1], (std::pair<std::string, std::string>{"b", "2"}));

    MPDXmlTokenizer tokenizer;
    tokenizer.open("  <Rep ID=\"first\" id=\"second\">", false, false, true, -1);
    XmlToken token;
    ASSERT_EQ(tokenizer.next(&token, kNoReferences), kXmlToken);
    EXPECT_STREQ(token.attribute("iD"), "second");  // the last one written
    EXPECT_EQ(token.attribute("missing"), nullptr);
    tokenizer.reset();
    EXPECT_EQ(tokenizer.next(&token, kNoReferences), kXmlEnd);
}
