// Text conversion at the engine boundary, URL unescaping, Base64 and command lines.
#include <gtest/gtest.h>

#include "include/cef_command_line.h"
#include "include/cef_parser.h"

namespace {

TEST(CefString, ConvertsBetweenUtf8WideAndUtf16) {
  const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  const CefString s(utf8);
  EXPECT_EQ(s.ToString16(), u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(s.length(), 5u);  // the emoji takes two UTF-16 units
  EXPECT_EQ(s.ToString(), utf8);
  EXPECT_EQ(s.ToWString(), L"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(CefString(L"a\u00e9\u20ac\U0001F600"), s);
  const std::string back = s;
  EXPECT_EQ(back, utf8);
}

TEST(CefString, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"\xff", u"\uFFFD"},
      {"a\xc3", u"a\uFFFD"},                 // truncated at the end
      {"\xc3(", u"\uFFFD("},                 // bad continuation keeps the next byte
      {"\xc0\xaf", u"\uFFFD"},               // overlong
      {"\xed\xa0\x80", u"\uFFFD"},           // a surrogate in UTF-8
      {"\xf4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(CefString(c.in).ToString16(), c.out);
  // A lone surrogate in UTF-16 comes out as a replacement in UTF-8.
  EXPECT_EQ(CefString(std::u16string(1, char16_t(0xD800))).ToString(), "\xef\xbf\xbd");
}

TEST(CefURIDecode, FollowsTheUnescapeRules) {
  const auto rules = static_cast<cef_uri_unescape_rule_t>(UU_SPACES | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS);
  struct Case {
    const char* in;
    bool utf8;
    cef_uri_unescape_rule_t rule;
    std::u16string out;
  };
  const Case cases[] = {
      {"a%20b", false, rules, u"a b"},
      {"a%20b", false, UU_NORMAL, u"a%20b"},
      {"%2F%3F%26", false, rules, u"%2F?&"},  // path separators stay escaped
      {"%2F", false, UU_PATH_SEPARATORS, u"/"},
      {"%C3%A9", false, rules, u"\u00c3\u00a9"},  // bytes, not read as UTF-8
      {"%C3%A9", true, rules, u"\u00e9"},
      {"%C3", true, rules, u"%C3"},  // not UTF-8: stays escaped
      {"%0A%00", false, rules, u"%0A%00"},  // control characters never
      {"%zz%4", false, rules, u"%zz%4"},
      {"a+b", false, UU_REPLACE_PLUS_WITH_SPACE, u"a b"},
      {"a%41", false, UU_NONE, u"a%41"},
      {"\xc3\xa9%41", false, UU_NORMAL, u"\u00e9A"},  // literal text passes unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CefURIDecode(c.in, c.utf8, c.rule).ToString16(), c.out) << c.in;
  }
}

TEST(Base64, EncodesAndDecodesStandardPaddedText) {
  const unsigned char e_acute[] = {0xC3, 0xA9};
  EXPECT_EQ(CefBase64Encode(e_acute, 2).ToString(), "w6k=");
  EXPECT_EQ(CefBase64Encode("f", 1).ToString(), "Zg==");
  EXPECT_EQ(CefBase64Encode("foobar", 6).ToString(), "Zm9vYmFy");
  EXPECT_TRUE(CefBase64Encode(nullptr, 0).empty());
  CefRefPtr<CefBinaryValue> d = CefBase64Decode("w6k=");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->GetSize(), 2u);
  EXPECT_EQ(static_cast<const unsigned char*>(d->GetRawData())[0], 0xC3);
  EXPECT_EQ(static_cast<const unsigned char*>(d->GetRawData())[1], 0xA9);
  const unsigned char all[] = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255};
  CefRefPtr<CefBinaryValue> round = CefBase64Decode(CefBase64Encode(all, sizeof all));
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->IsEqual(CefBinaryValue::Create(all, sizeof all)));
}

TEST(Base64, RefusesWhatIsNotBase64) {
  for (const char* bad : {"", "w6k", "w6k=x===", "w=6k", "w6k!", "Zg= =", " Zg==", "Zg==Zg==", "====", "Z==="}) {
    EXPECT_FALSE(CefBase64Decode(bad)) << bad;
  }
}

TEST(CommandLine, ParsesSwitchesValuesAndArguments) {
  const char* argv[] = {"/app/cefquenth", "--type=renderer", "-single", "--empty=", "url", "--", "--not-a-switch"};
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromArgv(7, argv);
  EXPECT_EQ(cl->GetProgram(), CefString("/app/cefquenth"));
  EXPECT_TRUE(cl->HasSwitch("type"));
  EXPECT_EQ(cl->GetSwitchValue("type"), CefString("renderer"));
  EXPECT_TRUE(cl->HasSwitch("single"));
  EXPECT_TRUE(cl->HasSwitch("empty"));
  EXPECT_TRUE(cl->GetSwitchValue("empty").empty());
  EXPECT_FALSE(cl->HasSwitch("Type"));
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], CefString("url"));
  EXPECT_EQ(args[1], CefString("--not-a-switch"));
}

TEST(CommandLine, TextKeepsTheOrderOfAppendsAndSurvivesArgv) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->SetProgram("prog");
  cl->AppendSwitch("disable-plugins");
  cl->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
  cl->AppendSwitchWithValue("url", "http://h/?pbMode=offline&x=a b");
  cl->AppendArgument("arg one");
  EXPECT_EQ(cl->GetCommandLineString().ToString(),
            "prog --disable-plugins --autoplay-policy=no-user-gesture-required "
            "--url=\"http://h/?pbMode=offline&x=a b\" \"arg one\"");
  std::vector<CefString> argv;
  cl->GetArgv(argv);
  std::vector<std::string> text;
  for (auto& a : argv) text.push_back(a.ToString());
  std::vector<const char*> ptrs;
  for (auto& t : text) ptrs.push_back(t.c_str());
  CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
  again->InitFromArgv(static_cast<int>(ptrs.size()), ptrs.data());
  EXPECT_EQ(again->GetCommandLineString(), cl->GetCommandLineString());
  // A later value of the same switch wins.
  cl->AppendSwitchWithValue("autoplay-policy", "other");
  EXPECT_EQ(cl->GetSwitchValue("autoplay-policy"), CefString("other"));
}

}  // namespace
