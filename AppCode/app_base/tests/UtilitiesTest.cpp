#include "app_base/CMacUtils.h"
#include "app_base/Geometry.h"
#include "app_base/JsonUtils.h"
#include "app_base/StringUtils.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <vector>

TEST(StringUtils, SplitKeepsEmptyPiecesButNoTrailingOne) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> pieces;
  };
  const Case cases[] = {
      {L" a , b ,,c,", {L"a", L"b", L"", L"c"}},
      {L"", {}},
      {L",", {L""}},
      {L"x", {L"x"}},
      {L"a,,", {L"a", L""}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> out;
    CStringUtils::split(c.text, L',', std::back_inserter(out));
    EXPECT_EQ(out, c.pieces) << CStringUtils::StringFromWide(c.text);
  }
}

TEST(StringUtils, TrimRemovesWhiteSpaceOnBothSides) {
  std::wstring t = L"\tx y\n";
  EXPECT_EQ(CStringUtils::trim(t), L"x y");
  std::wstring blanks = L"   ";
  EXPECT_EQ(CStringUtils::trim(blanks), L"");
}

TEST(StringUtils, Utf8AndWideRoundTripAndBadBytesBecomeReplacement) {
  EXPECT_EQ(CStringUtils::WideFromString("\xC3\xA9t\xC3\xA9"), L"\u00E9t\u00E9");
  EXPECT_EQ(CStringUtils::StringFromWide(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(CStringUtils::WideFromString("a\xFF"), L"a\uFFFD");
  EXPECT_EQ(CStringUtils::WideFromString("\xE2\x82"), L"\uFFFD");  // cut sequence, never read past the end
  EXPECT_EQ(CStringUtils::StringFromWide(L""), "");
}

TEST(StringUtils, UrlDecodeKeepsEncodedPathSeparators) {
  EXPECT_EQ(CStringUtils::UrlDecode(L"a%20b%2Fc"), L"a b%2Fc");
  EXPECT_EQ(CStringUtils::UrlDecode(L""), L"");
}

TEST(StringUtils, MaskUrlSecretsHidesEveryValueButHarmlessOnes) {
  struct Case {
    const char* url;
    const char* masked;
  };
  const Case cases[] = {
      {"https://h/m?session=abcdef123456&x=1", "https://h/m?session=****3456&x=****"},
      {"https://h/m?a=1&refreshToken=short", "https://h/m?a=****&refreshToken=****"},
      {"https://h/m?htmlUrl=x%3Fy&ticket=0123456789#frag", "https://h/m?htmlUrl=****&ticket=****6789#frag"},
      // Meeting links carry passwords under names of their own: masked whole, no tail.
      {"https://meet.example/j/123?pwd=Ab12Cd34Ef56Gh78&uname=Al", "https://meet.example/j/123?pwd=****&uname=****"},
      {"https://h/j?passcode=123456789&pass=hunter2hunter2;key=K3yK3yK3y#otp=987654321&sig=S1gS1gS1g",
       "https://h/j?passcode=****&pass=****;key=****#otp=****&sig=****"},
      {"https://h/room?session=abcdef123456&crashReload=true&noCache=Zq81&reconnect=true&lang=en",
       "https://h/room?session=****3456&crashReload=true&noCache=Zq81&reconnect=true&lang=en"},
      {"https://h/room?Reconnect=true&LANG=en", "https://h/room?Reconnect=****&LANG=****"},  // exact names only
      {"http://127.0.0.1:5/index.html", "http://127.0.0.1:5/index.html"},
      {"https://h/?flag&session", "https://h/?flag&session"},
      {"https://alice:S3cret@h/m?x=1", "https://****@h/m?x=****"},
      {"https://bob@h:8443/", "https://****@h:8443/"},
      {"https://h/m?lang=a@b", "https://h/m?lang=a@b"},  // an '@' after the host is no user information
  };
  for (const auto& c : cases) EXPECT_EQ(CStringUtils::MaskUrlSecrets(std::string_view(c.url)), c.masked);
}

TEST(StringUtils, XmlEscapeLeavesNoMarkup) {
  EXPECT_EQ(CStringUtils::XmlEscape("plain text = 1"), "plain text = 1");
  EXPECT_EQ(CStringUtils::XmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(CStringUtils::XmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(CStringUtils::XmlEscape(""), "");
}

TEST(JsonUtils, ParseAcceptsCommentsAndGivesNullForGarbage) {
  Json::Value v = CJsonUtils::parseJson("// comment\n{\"a\": 1}", false);
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v["a"].asInt(), 1);
  EXPECT_TRUE(CJsonUtils::parseJson("this is no json", false).isNull());
  EXPECT_TRUE(CJsonUtils::parseJson("", false).isNull());
  // Nesting past the reader's limit is refused, not thrown.
  EXPECT_TRUE(CJsonUtils::parseJson(std::string(5000, '['), false).isNull());
  EXPECT_EQ(CJsonUtils::parseJson("42", false).asInt(), 42);
}

TEST(JsonUtils, SerializeUsesTabIndentedStyledOutput) {
  Json::Value v(Json::objectValue);
  v["a"] = 1;
  EXPECT_EQ(CJsonUtils::serializeJsonA(v), "{\n\t\"a\" : 1\n}");
}

TEST(JsonUtils, UnixTimeToJsonTime) {
  struct Case {
    long long ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {5, "1970-01-01T00:00:00.005Z"},
      {1234, "1970-01-01T00:00:01.234Z"},
      {1798416000123LL, "2026-12-28T00:00:00.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(CJsonUtils::unixTimeMSecToJsonTime(c.ms), c.text) << c.ms;
}

TEST(Geometry, RectAndSizeJsonForms) {
  CRect r(10, 20, 30, 40);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 60);
  EXPECT_EQ(r.width(), 30);
  EXPECT_EQ(r.height(), 40);
  Json::Value j = r;
  EXPECT_EQ(j["x"].asInt(), 10);
  EXPECT_EQ(j["y"].asInt(), 20);
  EXPECT_EQ(j["width"].asInt(), 30);
  EXPECT_EQ(j["height"].asInt(), 40);
  Json::Value s = CSize(1920, 1080);
  EXPECT_EQ(s["cx"].asInt(), 1920);
  EXPECT_EQ(s["cy"].asInt(), 1080);
  EXPECT_EQ(CRect(CPoint(1, 2), CSize(3, 4)).bottom, 6);
  EXPECT_NE(CSize(1, 2), CSize(2, 1));
}

TEST(Geometry, JsonFormKeepsLow32Bits) {
  Json::Value j = CRect(0x100000005L, 0, 0x100000002L, 1);
  EXPECT_EQ(j["x"].asInt(), 5);
  EXPECT_EQ(j["width"].asInt(), 2);
}

TEST(MacUtils, XmlFromBufferSkipsByteOrderMark) {
  std::string text = "\xEF\xBB\xBF<a/>";
  auto doc = CMacUtils::loadXmlFromBuffer(reinterpret_cast<const std::byte*>(text.data()), text.size());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->rootElement().name(), "a");
  EXPECT_EQ(CMacUtils::loadXmlFromBuffer(reinterpret_cast<const std::byte*>("<a"), 2), nullptr);
  EXPECT_EQ(CMacUtils::loadXmlFromString(L"<a><b></a>"), nullptr);
}

TEST(MacUtils, XmlElementsAttributesAndText) {
  auto doc = CMacUtils::loadXmlFromString(
      L"<update><release version=\"2\" arch=\"x86\"> text </release><release version=\"3\"/></update>");
  ASSERT_NE(doc, nullptr);
  auto releases = doc->rootElement().elementsForName("release");
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].attributeForName("version").value_or(""), "2");
  EXPECT_EQ(releases[0].stringValue(), "text");
  EXPECT_FALSE(releases[1].attributeForName("arch").has_value());
  EXPECT_TRUE(doc->rootElement().elementsForName("<xmlattr>").empty());
}

TEST(MacUtils, LanguageFollowsLocaleVariables) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(CMacUtils::getLangId(), L"de");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(CMacUtils::getLangId(), L"en");
  unsetenv("LC_ALL");
}
