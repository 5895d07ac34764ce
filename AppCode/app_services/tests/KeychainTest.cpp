// Session cookies and refresh tokens in the credential store file, and the cookie visitor that
// saves a server's session cookie there.
#include "app_base/testing/TestBundle.h"

#include "app_base/Logger.h"
#include "app_services/CookieVisitor.h"
#include "app_services/MacPlatformUtils.h"
#include "mac/NSURLCredentialStorage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using Cookies = CPlatformUtils::CookieMap;

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { NSURLCredentialStorage::setStoreFileForTesting(bundle.home() / "store" / "keychain"); }
  void TearDown() override { NSURLCredentialStorage::setStoreFileForTesting({}); }
  TestBundle bundle;
};

TEST_F(KeychainTest, CookieMapTextFormAndParsing) {
  EXPECT_EQ(CPlatformUtils::cookieMapToString({{L"b", L"2"}, {L"a", L"1"}}), L"a=1;b=2;");
  EXPECT_EQ(CPlatformUtils::cookieMapToString({}), L"");
  struct Case {
    const wchar_t* text;
    Cookies expected;
  } cases[] = {
      {L"", {}},
      {L"a=1;b=2;", {{L"a", L"1"}, {L"b", L"2"}}},
      // Blanks round both parts are trimmed; no "=" and an empty value are dropped.
      {L" a = 1 ;junk;c=;d= ;", {{L"a", L"1"}}},
      {L"a=1;a=2", {{L"a", L"2"}}},
      {L";;;", {}},
      // Base64 padding and any further "=" stay in the value.
      {L"VAZEDAVIROZIRO=abc==;domain=.example.com;", {{L"VAZEDAVIROZIRO", L"abc=="}, {L"domain", L".example.com"}}},
      {L"s=abc=;t=a=b=c", {{L"s", L"abc="}, {L"t", L"a=b=c"}}},
      {L"s==", {{L"s", L"="}}},
      // A quoted value keeps its ";" and its quotes; a quote that is not closed is a character.
      {L"s=\"a;b=c\";t=1;", {{L"s", L"\"a;b=c\""}, {L"t", L"1"}}},
      {L"s= \"a;b\" ;t=1", {{L"s", L"\"a;b\""}, {L"t", L"1"}}},
      {L"s=x\"a;t=1", {{L"s", L"x\"a"}, {L"t", L"1"}}},
      {L"s=\"a;t=1", {{L"s", L"\"a"}, {L"t", L"1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CPlatformUtils::parseStringToCookieMap(c.text), c.expected) << c.text;
}

// A session cookie saved from the engine comes back whole: padded base64 and quoted values.
TEST_F(KeychainTest, SessionCookieValuesRoundTripWhole) {
  for (const std::wstring value : {L"abc==", L"abc=", L"YWJjZA==", L"\"x;y=z\"", L"\"a==\""}) {
    const Cookies saved{{L"VAZEDAVIROZIRO", value}, {L"domain", L".meet.example.com"}};
    CPlatformUtils::SaveCookie(L"https://meet.example.com", saved);
    EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com"), saved) << value;
  }
}

TEST_F(KeychainTest, CookiesAndTokensRoundTripPerProtectionSpace) {
  CPlatformUtils::SaveCookie(L"https://meet.example.com", {{L"a", L"1"}, {L"b", L"2"}});
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com/some/path?x=1"), (Cookies{{L"a", L"1"}, {L"b", L"2"}}));
  // An empty value is saved but not read back.
  CPlatformUtils::SaveCookie(L"https://other.example.com", {{L"a", L""}});
  EXPECT_TRUE(CPlatformUtils::GetCookie(L"https://other.example.com").empty());
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com").size(), 2u);
  // Ports and schemes make different spaces.
  CPlatformUtils::SaveCookie(L"https://meet.example.com:8443", {{L"p", L"8443"}});
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com:8443"), (Cookies{{L"p", L"8443"}}));
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com").size(), 2u);
  EXPECT_TRUE(CPlatformUtils::GetCookie(L"http://meet.example.com").empty());
  // Saving again replaces.
  CPlatformUtils::SaveCookie(L"https://meet.example.com", {{L"c", L"3"}});
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com"), (Cookies{{L"c", L"3"}}));

  // Values with "=", tabs and line breaks survive the store file.
  const std::wstring token = L"L2FwaT9uPXY=\t%0A\nnext=line";
  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", token);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), token);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://other.example.com"), L"");
  EXPECT_TRUE(CPlatformUtils::GetCookie(L"not a url").empty());

  struct stat info{};
  ASSERT_EQ(::stat(NSURLCredentialStorage::storeFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(NSURLCredentialStorage::storeFile().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(KeychainTest, ListingAndDeleting) {
  EXPECT_FALSE(CPlatformUtils::haveSessionCookies());
  CPlatformUtils::SaveCookie(L"https://a.example.com", {{L"VAZEDAVIROZIRO", L"s1"}, {L"domain", L".example.com"}});
  CPlatformUtils::SaveCookie(L"http://b.example.com", {{L"k", L"v"}});
  CPlatformUtils::SaveRefreshToken(L"https://a.example.com", L"tokenA");
  CPlatformUtils::SaveRefreshToken(L"https://b.example.com", L"tokenB");
  EXPECT_TRUE(CPlatformUtils::haveSessionCookies());
  auto all = CPlatformUtils::GetCookies();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[L"a.example.com"][L"VAZEDAVIROZIRO"], L"s1");
  EXPECT_EQ(all[L"b.example.com"][L"k"], L"v");
  // An item saved with a port is listed under its host name and read from its own port.
  CPlatformUtils::SaveCookie(L"https://c.example.com:8443/meet", {{L"VAZEDAVIROZIRO", L"s3"}, {L"domain", L"c.example.com"}});
  all = CPlatformUtils::GetCookies();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[L"c.example.com"], (Cookies{{L"VAZEDAVIROZIRO", L"s3"}, {L"domain", L"c.example.com"}}));
  EXPECT_TRUE(CPlatformUtils::clearCookieForDomain(L"c.example.com"));

  // Only the exact host text matches.
  EXPECT_TRUE(CPlatformUtils::clearCookieForDomain(L"https://a.example.com"));
  EXPECT_EQ(CPlatformUtils::GetCookies().size(), 2u);
  EXPECT_TRUE(CPlatformUtils::clearCookieForDomain(L"a.example.com"));
  EXPECT_EQ(CPlatformUtils::GetCookies().size(), 1u);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://a.example.com"), L"");
  EXPECT_FALSE(CPlatformUtils::clearRefreshTokenForDomain(L"a.example.com"));
  EXPECT_TRUE(CPlatformUtils::clearRefreshToken());
  EXPECT_FALSE(CPlatformUtils::clearRefreshToken());

  // The engine's cookie store in the cache folder goes too, and the one of the cache's old place.
  const fs::path cache = CPlatformUtils::getCacheBasePath();
  const fs::path old = fs::path(CPlatformUtils::getOldBasePath()) / "VelnorQuenthAppCache";
  EXPECT_EQ(cache, bundle.home() / ".cache" / "quenth");
  for (const fs::path& folder : {cache, old}) {
    fs::create_directories(folder / "Cookies");
    TestBundle::writeFile(folder / "Cookies" / "data", "x");
  }
  EXPECT_TRUE(CPlatformUtils::clearCookies());
  EXPECT_FALSE(CPlatformUtils::haveSessionCookies());
  for (const fs::path& folder : {cache, old}) {
    EXPECT_FALSE(fs::exists(folder / "Cookies")) << folder;
    EXPECT_TRUE(fs::exists(folder)) << folder;
  }
}

TEST_F(KeychainTest, StoreFileSkipsDamagedLines) {
  const std::string text = NSURLCredentialStorage::encodeItems({{"acc", "h", "https", 0, "a=b\tc"}}) +
                           "too\tfew\n" + "a\tb\tc\tnotaport\td\n" + "a\tb\tc\t70000\td\n" + "a\tb\tc\t1\tbad%zz\n" +
                           "a\tb\tc\t1\ttrailing%4\n";
  auto items = NSURLCredentialStorage::decodeItems(text);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].password, "a=b\tc");
}

TEST_F(KeychainTest, CookieVisitorSavesOnlyTheSessionCookie) {
  CefRefPtr<CCookieVisitor> visitor(new CCookieVisitor);
  visitor->SetCurUrl(L"https://meet.example.com");
  auto cookie = [](const char* name, const char* value, const char* domain) {
    CefCookie c;
    c.name = name;
    c.value = value;
    c.domain = domain;
    return c;
  };
  bool remove = false;
  EXPECT_TRUE(visitor->Visit(cookie("vazedaviroziro", "lower", ".x"), 0, 3, remove));
  EXPECT_TRUE(CPlatformUtils::GetCookie(L"https://meet.example.com").empty());
  EXPECT_TRUE(visitor->Visit(cookie("VAZEDAVIROZIRO", "secretvalue1234", ".example.com"), 1, 3, remove));
  EXPECT_TRUE(visitor->Visit(cookie("other", "x", ".example.com"), 2, 3, remove));
  EXPECT_FALSE(remove);
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com"),
            (Cookies{{L"VAZEDAVIROZIRO", L"secretvalue1234"}, {L"domain", L".example.com"}}));
  // A later session cookie of the visit (another path) is saved in turn.
  EXPECT_TRUE(visitor->Visit(cookie("VAZEDAVIROZIRO", "ab", "meet.example.com"), 0, 1, remove));
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com")[L"VAZEDAVIROZIRO"], L"ab");
}

// Without a secret service the program says once a run that the keychain is a file: not in a
// process its run marked (a page process, a silent installation's set-up run), and not twice
// in one process.
TEST(KeychainFileSentence, IsSaidOnceARunAndNeverInAMarkedOne) {
  TestBundle bundle;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus != nullptr ? bus : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto choose = [] {
    NSURLCredentialStorage::setBackendForTesting(std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::file);
    return ::testing::internal::GetCapturedStderr();
  };
  NSURLCredentialStorage::sayNothingInThisRun();
  EXPECT_EQ(choose(), "") << "a marked run";
  ::unsetenv(NSURLCredentialStorage::kChosenVariable);
  const std::string said = choose();
  EXPECT_EQ(said.rfind("Velnor Quenth: no secret service answers on the session bus; the keychain is the file ", 0), 0u) << said;
  EXPECT_EQ(choose(), "") << "once";
  ::testing::internal::CaptureStderr();
  NSURLCredentialStorage::chooseForThisRun();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(std::getenv(NSURLCredentialStorage::kChosenVariable), nullptr) << "the processes it starts inherit the mark";
  ::unsetenv(NSURLCredentialStorage::kChosenVariable);
  NSURLCredentialStorage::setBackendForTesting(std::nullopt);
  if (bus != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}
