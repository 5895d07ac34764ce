// Argument lists of process messages against the kinds a table row declares, and the rows
// themselves.
#include "app_base/BrowserMessages.h"
#include "app_base/MessageArguments.h"
#include "app_base/RendererMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {
using TFill = std::function<void(CefRefPtr<CefListValue>)>;

CMessageArguments argumentsOf(const TFill& fill) {
  auto list = CefListValue::Create();
  if (fill) fill(list);
  return CMessageArguments(list);
}
}  // namespace

TEST(MessageArgumentsTest, ListsFitOrAreRefusedWithAReason) {
  static constexpr auto kStringInt = kMessageArgs<kArgString, kArgInt>;
  static constexpr auto kOptional = kMessageArgs<kArgOptionalString, kArgOptionalBool>;
  static constexpr auto kListBinary = kMessageArgs<kArgList, kArgBinary>;
  static constexpr auto kNone = kMessageArgs<>;
  struct Case {
    const char* what;
    std::span<const TMessageArgKind> kinds;
    TFill fill;
    const char* why;  // "" when the list fits
  } cases[] = {
      {"exact", kStringInt, [](auto a) { a->SetString(0, "x"); a->SetInt(1, 2); }, ""},
      {"one too many", kStringInt, [](auto a) { a->SetString(0, "x"); a->SetInt(1, 2); a->SetInt(2, 3); },
       "3 arguments, at most 2 taken"},
      {"required one missing", kStringInt, [](auto a) { a->SetString(0, "x"); }, "argument 1 (int) missing"},
      {"required one null", kStringInt, [](auto a) { a->SetNull(0); a->SetInt(1, 2); }, "argument 0 (string) missing"},
      {"wrong type", kStringInt, [](auto a) { a->SetString(0, "x"); a->SetString(1, "2"); },
       "argument 1 is string, not int"},
      {"double is no int", kStringInt, [](auto a) { a->SetString(0, "x"); a->SetDouble(1, 2); },
       "argument 1 is double, not int"},
      {"optional ones left out", kOptional, {}, ""},
      {"optional one null before a given one", kOptional, [](auto a) { a->SetBool(1, true); }, ""},
      {"optional one of a wrong type", kOptional, [](auto a) { a->SetInt(0, 1); }, "argument 0 is int, not string"},
      {"list and binary", kListBinary,
       [](auto a) {
         a->SetList(0, CefListValue::Create());
         a->SetBinary(1, CefBinaryValue::Create("ab", 2));
       },
       ""},
      {"list given as string", kListBinary,
       [](auto a) {
         a->SetString(0, "[]");
         a->SetBinary(1, CefBinaryValue::Create("a", 1));
       },
       "argument 0 is string, not list"},
      {"none taken, none given", kNone, {}, ""},
      {"none taken, one given", kNone, [](auto a) { a->SetBool(0, true); }, "1 arguments, at most 0 taken"},
  };
  for (const auto& c : cases) EXPECT_EQ(argumentsOf(c.fill).mismatch(c.kinds), c.why) << c.what;
  EXPECT_EQ(CMessageArguments(nullptr).mismatch(kOptional), "");
  EXPECT_EQ(CMessageArguments(nullptr).mismatch(kStringInt), "argument 0 (string) missing");
}

TEST(MessageArgumentsTest, AbsentOrOtherArgumentsReadAsEmpty) {
  const CMessageArguments args = argumentsOf([](auto a) {
    a->SetString(0, "\xC3\xBC");
    a->SetInt(1, -7);
    a->SetBool(2, true);
    a->SetNull(3);
  });
  EXPECT_EQ(args.size(), 4u);
  EXPECT_EQ(args.string(0), "\xC3\xBC");
  EXPECT_EQ(args.wstring(0), L"\u00FC");
  EXPECT_EQ(args.integer(1), -7);
  EXPECT_TRUE(args.boolean(2));
  EXPECT_FALSE(args.has(3));
  EXPECT_FALSE(args.has(4));
  // Read as another type or past the end: the empty value, never a crash.
  EXPECT_EQ(args.integer(0), 0);
  EXPECT_EQ(args.string(1), "");
  EXPECT_FALSE(args.boolean(1));
  EXPECT_EQ(args.list(2), nullptr);
  EXPECT_EQ(args.binary(99), nullptr);
  EXPECT_EQ(CMessageArguments(nullptr).string(0), "");
}

TEST(MessageArgumentsTest, MessageRowsHaveOneNameEachAndAreFound) {
  std::set<std::string_view> names;
  for (const TMessageSpec& row : kBrowserMessages) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(findMessage(kBrowserMessages, row.name), &row);
    EXPECT_EQ(findMessage(kRendererMessages, row.name), nullptr) << row.name << " in both tables";
  }
  for (const TMessageSpec& row : kRendererMessages) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(findMessage(kRendererMessages, row.name), &row);
  }
  EXPECT_EQ(rendererMessage(TRendererMessage::captureType).args.size(), 8u);
  EXPECT_EQ(browserMessage(TBrowserMessage::createToast).name, "createToast");
  EXPECT_EQ(browserMessage(TBrowserMessage::createToast).args.size(), 7u);
  EXPECT_EQ(findMessage(kBrowserMessages, "createtoast"), nullptr);
  EXPECT_EQ(findMessage(kBrowserMessages, ""), nullptr);
  EXPECT_EQ(findMessage(kBrowserMessages, std::string_view("addToLog\0", 9)), nullptr);
}
