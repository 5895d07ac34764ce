// The browser process's base dispatcher of the page's messages, the session cookies and refresh
// tokens, the smaller browser services and the scan of loaded pages for a legacy hand-over, on
// the in-process engine.
#include "app/testing/EngineFixture.h"

#include "app_services/LegacyLaunchScanner.h"
#include "app_services/LocalConnection.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"
#include "mac/NSURLCredentialStorage.h"

#include "include/cef_context_menu_handler.h"
#include "include/cef_cookie.h"
#include "include/cef_download_handler.h"

#include <map>

namespace {
class LaunchRecordingWorkspace : public RecordingWorkspace {
 public:
  std::optional<pid_t> launchApplicationAtPath(const std::string& path, const std::vector<std::string>& args) override {
    launches.push_back({path, args});
    return 4242;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
};

class CookieList : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie& cookie, int, int, bool&) override {
    cookies.push_back(cookie);
    return true;
  }
  std::vector<CefCookie> cookies;
  IMPLEMENT_REFCOUNTING(CookieList);
};

class CountingListener : public ILocalConnectionListener {
 public:
  void stop() override { ++stops; }
  int stops = 0;
};

class FakeMenu : public CefMenuModel {
 public:
  explicit FakeMenu(std::vector<int> ids) : ids(std::move(ids)) {}
  bool Clear() override {
    ids.clear();
    return true;
  }
  std::size_t GetCount() override { return ids.size(); }
  int GetCommandIdAt(std::size_t index) override { return index < ids.size() ? ids[index] : -1; }
  bool AddItem(int id, const CefString&) override {
    ids.push_back(id);
    return true;
  }
  bool AddSeparator() override {
    ids.push_back(-1);
    return true;
  }
  bool Remove(int id) override { return std::erase(ids, id) != 0; }
  bool RemoveAt(std::size_t index) override {
    if (index >= ids.size()) return false;
    ids.erase(ids.begin() + static_cast<long>(index));
    return true;
  }
  std::vector<int> ids;
  IMPLEMENT_REFCOUNTING(FakeMenu);
};

class RecordingDownloadCallback : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& path, bool dialog) override {
    calls.push_back({path.ToString(), dialog});
  }
  std::vector<std::pair<std::string, bool>> calls;
  IMPLEMENT_REFCOUNTING(RecordingDownloadCallback);
};
}  // namespace

class BrowserMessagesTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    NSURLCredentialStorage::setStoreFileForTesting(bundle.root() / "keychain");
    NSWorkspace::setSharedWorkspaceForTesting(&launcher);
  }
  void TearDown() override {
    EngineFixture::TearDown();
    NSURLCredentialStorage::setStoreFileForTesting({});
  }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& s : engine->ExecutedScripts()) out.push_back(s.code);
    return out;
  }
  std::vector<CefCookie> cookiesOf(const std::string& url) {
    CefRefPtr<CookieList> list(new CookieList);
    CefCookieManager::GetGlobalManager(nullptr)->VisitUrlCookies(url, true, list.get());
    return list->cookies;
  }
  void installLegacyApp() { std::filesystem::create_directories(bundle.root() / "Velnor Quenth Orvane.app"); }

  LaunchRecordingWorkspace launcher;
};

TEST_F(BrowserMessagesTest, LogMessagesAreOneLineAndNeedExactlyTwoArguments) {
  start();
  EXPECT_TRUE(sendToBrowser("addToLog", [](auto a) { a->SetInt(0, 3); }));
  EXPECT_TRUE(sendToBrowser("addToLog", [](auto a) {
    a->SetInt(0, 3);
    a->SetString(1, "three arguments");
    a->SetString(2, "x");
  }));
  EXPECT_TRUE(sendToBrowser("addToLog", [](auto a) {
    a->SetInt(0, 4);
    a->SetString(1, "page says\n[2026] [1] (fatal) : forged");
  }));
  EXPECT_TRUE(sendToBrowser("addToLog", [](auto a) {
    a->SetInt(0, 77);
    a->SetString(1, "odd level");
  }));
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_EQ(log.find("three arguments"), std::string::npos);
  EXPECT_NE(log.find("(error) : page says\\n[2026] [1] (fatal) : forged"), std::string::npos);
  EXPECT_EQ(log.find("\n[2026] [1] (fatal) : forged"), std::string::npos);
  EXPECT_NE(log.find("(info) : odd level"), std::string::npos);
}

TEST_F(BrowserMessagesTest, FlagsRecoveryUrlStartPageAndUnknownNames) {
  start();
  EXPECT_FALSE(sendToBrowser("noSuchMessage"));
  EXPECT_FALSE(sendToBrowser("showPaletteX"));
  EXPECT_TRUE(sendToBrowser("saveSessionMsg"));
  EXPECT_TRUE(CQuenthHelper::needToSaveSession());
  EXPECT_TRUE(sendToBrowser("recoveryUrlMsg", [](auto a) { a->SetString(0, "https://meet.example.com/room?x=1"); }));
  EXPECT_EQ(CQuenthHelper::getRecoveryUrl(), L"https://meet.example.com/room?x=1");
  EXPECT_TRUE(sendToBrowser("startProcessMonitoring"));
  EXPECT_TRUE(client()->isProcessMonitoring());
  EXPECT_TRUE(sendToBrowser("stopProcessMonitoring"));
  EXPECT_FALSE(client()->isProcessMonitoring());
  load("http://127.0.0.1:8123/other.html");
  EXPECT_TRUE(sendToBrowser("loadStartupPage"));
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
  // A missing argument reads as empty and is still handled.
  EXPECT_TRUE(sendToBrowser("recoveryUrlMsg"));
  EXPECT_EQ(CQuenthHelper::getRecoveryUrl(), L"");
}

TEST_F(BrowserMessagesTest, SwitchToLegacyViewClosesOnlyAfterASuccessfulLaunchWhenAsked) {
  start();
  auto sw = [this](const char* link, bool close) {
    return sendToBrowser("switchToOrvaneView", [&](auto a) {
      a->SetString(0, link);
      a->SetBool(1, close);
    });
  };
  EXPECT_TRUE(sw("https://h/shell.dwz?a=1", true));  // not installed
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
  installLegacyApp();
  EXPECT_TRUE(sw("", true));  // nothing to launch
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_TRUE(sw("https://h/shell.dwz?a=1", false));
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].second, (std::vector<std::string>{"-dwzUrlRedirectfromCef", "https://h/shell_sgn.dwz?a=1"}));
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
  EXPECT_TRUE(sw("https://h/shell.dwz?a=1", true));
  EXPECT_TRUE(client()->getBrowserList().empty());
  EXPECT_TRUE(engine->QuitRequested());
}

TEST_F(BrowserMessagesTest, CloseRecordingAppClosesEveryBrowser) {
  start();
  EXPECT_TRUE(sendToBrowser("closeRecordingApp"));
  EXPECT_TRUE(client()->getBrowserList().empty());
}

TEST_F(BrowserMessagesTest, ClearingCookiesAllOrOfOneUrl) {
  start();
  auto manager = CefCookieManager::GetGlobalManager(nullptr);
  engine->RunOnUI([&] {
    CefCookie a;
    a.name = "a";
    a.value = "1";
    manager->SetCookie("https://one.example.com", a, nullptr);
    manager->SetCookie("https://two.example.com", a, nullptr);
  });
  EXPECT_TRUE(sendToBrowser("clearCookieForDomain", [](auto a) { a->SetString(0, "https://one.example.com"); }));
  EXPECT_TRUE(cookiesOf("https://one.example.com").empty());
  EXPECT_EQ(cookiesOf("https://two.example.com").size(), 1u);
  EXPECT_TRUE(sendToBrowser("clearCookies"));
  EXPECT_TRUE(cookiesOf("https://two.example.com").empty());
}

TEST_F(BrowserMessagesTest, SavedSessionCookiesAreRestoredIntoNewBrowsers) {
  CPlatformUtils::SaveCookie(L"https://dot.example.com", {{L"VAZEDAVIROZIRO", L"domainvalue1"}, {L"domain", L".example.com"}});
  CPlatformUtils::SaveCookie(L"https://host.example.org", {{L"VAZEDAVIROZIRO", L"hostvalue22"}, {L"domain", L"host.example.org"}});
  CPlatformUtils::SaveCookie(L"https://nodomain.example.net", {{L"VAZEDAVIROZIRO", L"lost"}});
  start();
  auto dot = cookiesOf("https://other.example.com/");
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_EQ(dot[0].value.ToString(), "domainvalue1");
  EXPECT_FALSE(dot[0].has_expires);
  auto host = cookiesOf("https://host.example.org/");
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].value.ToString(), "hostvalue22");
  EXPECT_TRUE(cookiesOf("https://nodomain.example.net/").empty());
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_NE(log.find("Found Saved Cookie: ****lue1, Domain: .example.com"), std::string::npos);
  EXPECT_EQ(log.find("domainvalue1"), std::string::npos);
  EXPECT_EQ(log.find("lost"), std::string::npos);
}

TEST_F(BrowserMessagesTest, RefreshTokensAreTakenFromResponsesOnlyOnceAsked) {
  start();
  auto page = cannedPage(200, "<html>meeting</html>");
  page.headers.emplace("extra", "dG9rZW4tZnJvbS1zZXJ2ZXI=");
  load("http://127.0.0.1:8123/meeting.html", page);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"http://127.0.0.1:8123"), L"");

  EXPECT_TRUE(sendToBrowser("saveRefreshToken"));
  engine->RunOnUI([] {
    CefCookie c;
    c.name = "VAZEDAVIROZIRO";
    c.value = "sessionvalue";
    CefCookieManager::GetGlobalManager(nullptr)->SetCookie("http://127.0.0.1:8123", c, nullptr);
  });
  load("http://127.0.0.1:8123/meeting2.html", page);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"http://127.0.0.1:8123/meeting2.html"), L"dG9rZW4tZnJvbS1zZXJ2ZXI=");
  EXPECT_TRUE(CQuenthHelper::needToSaveSession());
  EXPECT_EQ(CPlatformUtils::GetCookie(L"http://127.0.0.1:8123")[L"VAZEDAVIROZIRO"], L"sessionvalue");
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_NE(log.find("SaveRefreshToken: Got Refresh token: ****J2ZXI= for url"), std::string::npos);
  EXPECT_EQ(log.find("dG9rZW4tZnJvbS1zZXJ2ZXI="), std::string::npos);
  EXPECT_EQ(log.find("sessionvalue"), std::string::npos);
}

TEST_F(BrowserMessagesTest, ValidationWithoutTokenOrSessionShowsTheLoginForm) {
  start();
  EXPECT_TRUE(sendToBrowser("validateRefreshToken"));
  EXPECT_EQ(scripts().back(), "hideLoginPage(false)");
  CPlatformUtils::SaveRefreshToken(L"http://127.0.0.1:8123", L"dG9rZW4=");
  engine->ClearRecords();
  EXPECT_TRUE(sendToBrowser("validateRefreshToken"));  // still no session cookie
  EXPECT_EQ(scripts().back(), "hideLoginPage(false)");
}

TEST_F(BrowserMessagesTest, DataFetchOutsideTheMeetingServerIsRefused) {
  start();
  auto listener = std::make_shared<CountingListener>();
  browserApp->setLocalConnection(listener, nullptr);
  EXPECT_TRUE(sendToBrowser("getDataForUrlMsg", [](auto a) {
    a->SetString(0, "id\");alert(1);(\"");
    a->SetString(1, "https://elsewhere.example.com/data");
  }));
  ASSERT_FALSE(scripts().empty());
  EXPECT_EQ(scripts().back(), "handleDataForUrl(\"id\\\");alert(1);(\\\"\",\"\") ");
  EXPECT_EQ(listener->stops, 1);  // also when the fetch gives nothing
  EXPECT_TRUE(CQuenthBrowserClient::isSameOrigin(L"http://127.0.0.1:8123/a?b", L"http://127.0.0.1:8123"));
  EXPECT_TRUE(CQuenthBrowserClient::isSameOrigin(L"HTTPS://Meet.Example.com:443/x", L"https://meet.example.com"));
  EXPECT_FALSE(CQuenthBrowserClient::isSameOrigin(L"http://127.0.0.1:8124/a", L"http://127.0.0.1:8123"));
  EXPECT_FALSE(CQuenthBrowserClient::isSameOrigin(L"https://127.0.0.1:8123/a", L"http://127.0.0.1:8123"));
  EXPECT_FALSE(CQuenthBrowserClient::isSameOrigin(L"http://user@127.0.0.1:8123/a", L"http://127.0.0.1:8123"));
  EXPECT_FALSE(CQuenthBrowserClient::isSameOrigin(L"file:///etc/passwd", L"http://127.0.0.1:8123"));
  EXPECT_EQ(CQuenthBrowserClient::dataForUrlScript(L"abc", L"QUJD"), L"handleDataForUrl(\"abc\",\"QUJD\") ");
}

TEST_F(BrowserMessagesTest, DownloadsAskWhereToSave) {
  start();
  CefRefPtr<RecordingDownloadCallback> callback(new RecordingDownloadCallback);
  EXPECT_TRUE(client()->OnBeforeDownload(mainBrowser(), nullptr, "file.pdf", callback.get()));
  EXPECT_EQ(callback->calls, (std::vector<std::pair<std::string, bool>>{{"", true}}));
}

TEST_F(BrowserMessagesTest, ContextMenuLosesNavigationEntriesAndStraySeparators) {
  start();
  struct Case {
    std::vector<int> before;
    std::vector<int> after;
  } cases[] = {
      {{100, 101, 102}, {}},
      {{1, -1, 131, -1, 2}, {1, -1, 2}},
      {{-1, 1, -1, -1, -1, 2, -1}, {1, -1, 2}},
      {{132, -1, 5, 33000, 206, -1}, {5}},
      {{-1, -1}, {}},
      {{7}, {7}},
  };
  for (const auto& c : cases) {
    CefRefPtr<FakeMenu> menu(new FakeMenu(c.before));
    client()->OnBeforeContextMenu(mainBrowser(), nullptr, nullptr, menu.get());
    EXPECT_EQ(menu->ids, c.after);
  }
}

TEST_F(BrowserMessagesTest, ConsoleMessagesGoToTheLogAtTheirLevel) {
  start();
  EXPECT_FALSE(client()->OnConsoleMessage(mainBrowser(), LOGSEVERITY_WARNING, "careful", "https://h/scripts/app.js", 12));
  EXPECT_FALSE(client()->OnConsoleMessage(mainBrowser(), LOGSEVERITY_DISABLE, "disabled level", "plain.js", 3));
  EXPECT_FALSE(client()->OnConsoleMessage(mainBrowser(), LOGSEVERITY_ERROR, "two\nlines", "x.js", 1));
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_NE(log.find("(warning) : JS : (app.js:12) : careful"), std::string::npos);
  EXPECT_NE(log.find("(info) : JS : (plain.js:3) : disabled level"), std::string::npos);
  EXPECT_NE(log.find("(error) : JS : (x.js:1) : two\\nlines"), std::string::npos);
}

TEST_F(BrowserMessagesTest, APageFloodingTheLogIsBounded) {
  start();
  const std::string line(1000, 'f');
  // Far more than a page may write in the seconds the loop can take.
  constexpr int kLines = 5000;
  for (int i = 0; i < kLines; ++i) client()->OnConsoleMessage(mainBrowser(), LOGSEVERITY_INFO, line, "flood.js", 1);
  for (int i = 0; i < kLines; ++i) {
    sendToBrowser("addToLog", [&](auto a) {
      a->SetInt(0, 2);
      a->SetString(1, "added " + line);
    });
  }
  CLogger::flushLog();
  const std::string log = logText();
  size_t written = 0;
  for (size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + line.size())) ++written;
  EXPECT_LT(written, static_cast<size_t>(kLines) / 4) << "lines of the flood written: " << written;
}

TEST(LegacyLaunchScannerTest, LinksFromTheThreeRules) {
  struct Case {
    const wchar_t* source;
    const wchar_t* link;
  } cases[] = {
      {L"<html><p id=\"launchParamForQuenthApp1\">https://h/x%3Fa%3D1%20b</p></html>", L"https://h/x?a=1 b"},
      {L"x<p id=\"launchParamForQuenthApp\">text</p>", L""},  // the id needs one more character
      {L"<html><script>var dwzParam = 'a=1&dwzUrl=x%3Fy%3D2';</script>", L"x?y=2"},
      {L"<html><script>var dwzParam = 'a=1&b=2';</script>", L""},
      {L"<a href=\"dwzUrl=https:%3Fq%3D1\">go</a>", L"https:?q=1"},
      {L"nothing here", L""},
      // The first rule that gives a link wins.
      {L" <p id=\"launchParamForQuenthAppX\">first</p> var dwzParam = 'dwzUrl=second'; ", L"first"},
  };
  for (const auto& c : cases) EXPECT_EQ(CLegacyLaunchScanner::findLaunchLink(c.source), c.link) << c.source;
  // Greedy as the patterns are: the last fitting occurrence.
  EXPECT_EQ(CLegacyLaunchScanner::dwzUrlValue(L" \"dwzUrl=a\" \"dwzUrl=b\" "), std::wstring(L"b"));
  EXPECT_EQ(CLegacyLaunchScanner::dwzUrlValue(L" \"dwzUrl=a\" \"dwzUrl=b\""), std::wstring(L"a"));
  // A page of a few megabytes is scanned without running out of stack.
  std::wstring big(4 << 20, L'x');
  big = L"<p id=\"launchParamForQuenthApp1\">" + big + L"</p>" + big;
  EXPECT_EQ(CLegacyLaunchScanner::findLaunchLink(L" " + big), std::wstring(4 << 20, L'x'));
}

TEST_F(BrowserMessagesTest, LoadedPageHandsTheMeetingToTheLegacyApplication) {
  installLegacyApp();
  start();
  const std::string page =
      "<html><body>\n<p id=\"launchParamForQuenthApp_1\">https%3A%2F%2Fmeet.example.com%2Fx%3Fa%3D1%26b%3D2\n</p>"
      "</body></html>";
  load("http://127.0.0.1:8123/room?reconnect=false", cannedPage(200, page));
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].second[1], "http://127.0.0.1/common/meetingAS3/shell/shell_sgn.dwz?a=1&b=2 ");
  EXPECT_EQ(CQuenthHelper::getRecoveryUrl(), L"http://127.0.0.1:8123/room?reconnect=true");
  EXPECT_TRUE(client()->getBrowserList().empty());
}

TEST_F(BrowserMessagesTest, PagesThatDriveTheApplicationThemselvesAreNotHandedOver) {
  installLegacyApp();
  start();
  const std::string page =
      "<html><script>if(typeof quenthApp !== \"undefined\") { go(); } var dwzParam = 'dwzUrl=https%3A%2F%2Fh%2Fm';"
      "</script></html>";
  load("http://127.0.0.1:8123/room2", cannedPage(200, page));
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_EQ(CQuenthHelper::getRecoveryUrl(), L"http://127.0.0.1:8123/room2&reconnect=true");
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
}
