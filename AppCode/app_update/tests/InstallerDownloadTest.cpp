// The installer's trusted origins, the refusal of other downloads and the relaunch link.
#include "app_base/testing/TestBundle.h"

#include "app_base/TrustedOrigins.h"
#include "app_update/InstallerHelper.h"

#include <gtest/gtest.h>

TEST(InstallerDownloadTest, TrustedOrigins) {
  CTrustedOrigins::setDomainsForTesting({"velnor.example", "quenth.example"});
  struct Case {
    const wchar_t* url;
    bool valid;
  } cases[] = {
      {L"https://velnor.example/a.zip", true},
      {L"https://dl.velnor.example/a.zip?noCache=1&NOCACHE=2", true},
      {L"https://dl.velnor.example/a.zip?x=1", false},
      {L"https://dl.velnor.example/a.zip?x=1?noCache=5", false},
      {L"http://velnor.example/a.zip", false},
      {L"HTTPS://velnor.example/a.zip", false},
      {L"https://evilvelnor.example/a.zip", false},
      {L"https://velnor.example.evil.com/a.zip", false},
      {L"https://user@velnor.example/a.zip", false},
      {L"https://.velnor.example/a.zip", false},
      {L"https://quenth.example", true},
      {L"/relative/a.zip", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CInstallerHelper::isValidDownloadUrl(c.url), c.valid) << c.url;
  CTrustedOrigins::setDomainsForTesting({});
}

TEST(InstallerDownloadTest, RefusedUrlsAreNotDownloaded) {
  TestBundle bundle;
  EXPECT_FALSE(CInstallerHelper::downloadPayload(L"http://velnor.example/a.zip", L"", nullptr));
}

TEST(InstallerDownloadTest, RelaunchLinkWithoutABrowser) {
  TestBundle bundle;
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "");
  NSUserDefaults::standardUserDefaults().setObject("https://meet.example.com/room?a=1", "quenthprotolink");
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "https://meet.example.com/room?a=1");
  NSUserDefaults::standardUserDefaults().setObject("https://meet.example.com/room?session=abc123&a=1", "quenthprotolink");
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "https://meet.example.com/room?a=1");
}

// Started with a link, the page is reloaded with a fresh cache-busting value: an embedded page's
// address up to its query, or the embedded address itself when it has none. Without a start link
// the page's own address goes.
TEST(InstallerDownloadTest, RelaunchLinkFromThePage) {
  const std::string bust = "crashReload=true&noCache=N0C";
  struct Case {
    const char* page;
    const char* started;
    std::string expected;
  } cases[] = {
      {"https://m.example/r?a=1", "quenth://x", "https://m.example/r?a=1&" + bust},
      {"https://m.example/r?a=1&", "quenth://x", "https://m.example/r?a=1&" + bust},
      {"https://m.example/r", "quenth://x", "https://m.example/r?" + bust},
      {"https://m.example/r?crashReload=true&noCache=OLD1&a=1", "quenth://x", "https://m.example/r?" + bust + "&a=1"},
      {"https://m.example/r?htmlUrl=https://p.example/page.html?x=1&session=abc1", "quenth://x",
       "https://p.example/page.html?" + bust},
      {"https://m.example/r?htmlUrl=https://p.example/page.html", "quenth://x", "https://p.example/page.html?" + bust},
      {"", "https://m.example/start?a=1", "https://m.example/start?a=1"},
      {"https://m.example/r?a=1&session=abc", "", "https://m.example/r?a=1"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CInstallerHelper::relaunchLinkFor(c.page, c.started, "N0C"), c.expected) << c.page << " " << c.started;
  }
}

TEST(InstallerDownloadTest, SessionParametersLeaveTheLink) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://m.example/r", "https://m.example/r"},
      {"https://m.example/r?a=1&b=2&", "https://m.example/r?a=1&b=2&"},
      {"https://m.example/r?session=abc", "https://m.example/r"},
      {"https://m.example/r?session=abc&a=1", "https://m.example/r?a=1"},
      {"https://m.example/r?a=1&session=abc&session=def&b=2", "https://m.example/r?a=1&b=2"},
      {"https://m.example/r?a=1&session=abc#frag?session=x", "https://m.example/r?a=1#frag?session=x"},
      {"https://m.example/r?session", "https://m.example/r"},
      // Only the parameter of that exact name.
      {"https://m.example/r?mysession=1&sessionid=2&Session=3", "https://m.example/r?mysession=1&sessionid=2&Session=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(CInstallerHelper::withoutSessionParameters(c.url), c.expected) << c.url;
}
