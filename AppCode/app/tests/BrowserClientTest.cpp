// The browser process in the in-process engine: the main browser on the start page, the browser
// list and closing, navigation and load handling, and renderer crashes.
#include "app/testing/EngineFixture.h"

#include "app/MacQuenthBrowserClient.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/TaskExecutor.h"
#include "app_update/InstallerHelper.h"
#include "extensions/CameraMgrJsExtHandler.h"
#include "extensions/GatewayMgrJsExtHandler.h"
#include "extensions/MeetingConnJsExtHandler.h"
#include "extensions/OfflineRecorderJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ScreenCameraManagerJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"
#include "extensions/WindowJsExtHandler.h"
#include "mac/NSUserDefaults.h"

#include "include/cef_browser.h"
#include "include/cef_request_context.h"

#include <fstream>
#include <thread>

namespace {
bool hasLine(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }
}  // namespace

using BrowserStartTest = EngineFixture;

TEST_F(BrowserStartTest, ContextReadyOpensTheMainBrowserOnTheStartPage) {
  start();
  ASSERT_TRUE(client());
  EXPECT_EQ(CQuenthBrowserClient::GetInstance(), client().get());
  ASSERT_EQ(client()->getBrowserList().size(), 1u);
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
  EXPECT_TRUE(browserApp->browserRequested());
  EXPECT_EQ(browserApp->startState(), 2);
  EXPECT_TRUE(CQuenthApp::CookieManager);
  EXPECT_EQ(client()->GetHostUrl(), L"http://127.0.0.1:8123");
  // Every navigation tells the renderer the page server's port; the first also the main view.
  ASSERT_FALSE(sentNamed("basePortValueMsgId").empty());
  EXPECT_EQ(sentNamed("basePortValueMsgId").front().arguments->GetInt(0), kPort);
  EXPECT_EQ(sentNamed("mainHwndValueMsgId").size(), 1u);
  // The login-form script runs at the end of the load.
  auto scripts = engine->ExecutedScripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back().code.find("var registeredTab = document.getElementById(\"registeredTab\");"), 0u);
  EXPECT_NE(scripts.back().code.find("{\t\tremChkBox[i].checked = true;\t}}"), std::string::npos);
  CLogger::flushLog();
  std::string log = logText();
  EXPECT_TRUE(hasLine(log, "(info) : === Browser Client Created (visible=true, primary=true) ==="));
  EXPECT_TRUE(hasLine(log, "(info) : MacOS: "));
}

TEST_F(BrowserStartTest, ExtensionsRegisterOnlyWithTheirScripts) {
  bundle.writeResource("cameraMgr.js", "native function listCameras();");
  bundle.writeResource("PalettePanel.js", "native function setBtnClickHandler(); native function setVolumeChangedHandler();");
  bundle.writeResource("Camera.js", "");
  start();
  int id = mainBrowser()->GetIdentifier();
  EXPECT_EQ(engine->RegisteredExtensions(id), (std::vector<std::string>{"cameraMgr", "PalettePanel"}));
  MacQuenthApp* renderer = rendererApp(id);
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(renderer->getCameraMgrHandler());
  for (bool present : {bool(renderer->getScreenCameraManagerHandler()), bool(renderer->getOfflineRecorderHandler()),
                       bool(renderer->getWindowHandler()), bool(renderer->getPalettePanel()),
                       bool(renderer->getMeetingConnHandler()), bool(renderer->getGatewayManagerHandler()),
                       bool(renderer->getToastManagerHandler())}) {
    EXPECT_TRUE(present);
  }
  // An unknown native name is no result and no exception.
  auto result = engine->CallNativeFunction(id, "listCameras", {});
  EXPECT_TRUE(result.found);
  EXPECT_FALSE(result.returned);
  EXPECT_TRUE(result.exception.empty());
}

TEST_F(BrowserStartTest, TwoBrowsersFirstClosesSecondBecomesFirst) {
  start();
  engine->RunOnUI([this] {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client().get(), startUrl(), CefBrowserSettings(), nullptr,
                                  CefRequestContext::GetGlobalContext());
  });
  engine->RunUntilIdle();
  auto list = client()->getBrowserList();
  ASSERT_EQ(list.size(), 2u);
  engine->RunOnUI([&] { list[0]->GetHost()->CloseBrowser(true); });
  engine->RunUntilIdle();
  ASSERT_EQ(client()->getBrowserList().size(), 1u);
  EXPECT_TRUE(client()->getBrowserList()[0]->IsSame(list[1]));
  EXPECT_FALSE(engine->QuitRequested());
}

TEST_F(BrowserStartTest, CloseAllFromAWorkerThreadEndsTheMessageLoop) {
  start();
  std::thread worker([this] { client()->CloseAllBrowsers(true); });
  worker.join();
  engine->RunUntilIdle();
  EXPECT_TRUE(client()->getBrowserList().empty());
  EXPECT_TRUE(engine->QuitRequested());
  // The platform client's close already ran the end-of-list steps; the engine's own close finds
  // the browser gone and runs them again, which only asks for the end again.
  EXPECT_TRUE(sentNamed("stopOfflineRecording").empty());
}

TEST_F(BrowserStartTest, NonPrimaryClientLeavesTheApplicationWhenItsLastBrowserCloses) {
  start();
  CefRefPtr<CQuenthBrowserClient> second;
  engine->RunOnUI([&] {
    second = CQuenthBrowserClient::createQuenthBrowserClient(browserApp.get(), kProcessTypeBrowser, false, false);
    CefBrowserHost::CreateBrowser(CefWindowInfo(), second.get(), startUrl(), CefBrowserSettings(), nullptr,
                                  CefRequestContext::GetGlobalContext());
  });
  engine->RunUntilIdle();
  ASSERT_EQ(second->getBrowserList().size(), 1u);
  second->CloseAllBrowsers(true);
  engine->RunUntilIdle();
  EXPECT_TRUE(second->getBrowserList().empty());
  EXPECT_FALSE(engine->QuitRequested());
  engine->RunOnUI([&] { second = nullptr; });
}

TEST_F(BrowserStartTest, StartPageAndScriptsNeedABrowser) {
  start();
  engine->RunOnUI([this] { client()->executeJs(L"window.x = 1;"); });
  EXPECT_EQ(engine->ExecutedScripts().back().code, "window.x = 1;");
  load("http://127.0.0.1:8123/other.html");
  engine->RunOnUI([this] { client()->loadStartupPage(); });
  engine->RunUntilIdle();
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
}

class DebugToolsTest : public EngineFixture {
  std::string extraCfg() const override { return "[DEBUG]\nShowDebugTools = true\n"; }
};

TEST_F(DebugToolsTest, EveryCreatedBrowserOpensItsDeveloperTools) {
  start();
  ASSERT_TRUE(mainBrowser());
  EXPECT_TRUE(mainBrowser()->GetHost()->HasDevTools());
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
}

using NavigationTest = EngineFixture;

TEST_F(NavigationTest, OfflineRecordingUrlIsReportedToTheRenderer) {
  start();
  EXPECT_FALSE(client()->GetAudioHandler());
  engine->ClearRecords();
  load("http://127.0.0.1:8123/meeting?pbMode=offline");
  EXPECT_TRUE(client()->isOfflineRecordingMode());
  EXPECT_TRUE(client()->GetAudioHandler());
  auto current = sentNamed("currentUrlMsgId");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(current[0].arguments->GetBool(0));
  EXPECT_EQ(current[0].target, PID_RENDERER);
  EXPECT_EQ(sentNamed("basePortValueMsgId").size(), 1u);
  EXPECT_TRUE(rendererApp(mainBrowser()->GetIdentifier())->offlineRecording());
  load("http://127.0.0.1:8123/again?pbMode=offline");
  EXPECT_EQ(sentNamed("currentUrlMsgId").size(), 2u);
}

TEST_F(NavigationTest, LastBrowserClosingInOfflineModeStopsTheRecordingFirst) {
  start();
  load("http://127.0.0.1:8123/meeting?pbMode=offline");
  engine->ClearRecords();
  engine->RunOnUI([this] { client()->CloseAllBrowsers(false); });
  engine->RunUntilIdle();
  EXPECT_FALSE(sentNamed("stopOfflineRecording").empty());
  // The renderer's grace period runs on the engine's clock; the UI thread serves tasks meanwhile.
  EXPECT_FALSE(engine->QuitRequested());
  bool served = false;
  engine->RunOnUI([&served] { served = true; });
  EXPECT_TRUE(served);
  engine->AdvanceClock(CQuenthBrowserClient::kOfflineRecordingStopGraceMs - 1);
  EXPECT_FALSE(engine->QuitRequested());
  engine->AdvanceClock(1);
  EXPECT_TRUE(engine->QuitRequested());
}

TEST_F(NavigationTest, FileUrlsAreRefusedAlsoAsRedirects) {
  start();
  load("file:///etc/passwd");
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
  // The engine reads any case of the scheme, and a single slash, as a local file.
  for (const char* url : {"FILE:///etc/passwd", "File:///etc/passwd", "file:/etc/passwd", "fIlE://localhost/etc/passwd",
                          " file:///etc/passwd"}) {
    load(url);
    EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl())) << url;
  }
  cef_testing::CannedResponse redirect = cannedPage(302, "");
  redirect.headers.insert({"Location", "file:///etc/hostname"});
  load("http://127.0.0.1:8123/redirect", redirect);
  EXPECT_NE(client()->getCurrentUrl(), L"file:///etc/hostname");
}

TEST_F(NavigationTest, LoadErrorsReturnToTheStartPageExceptAborts) {
  start();
  load("http://127.0.0.1:8123/meeting.html");
  cef_testing::CannedResponse aborted;
  aborted.error = ERR_ABORTED;
  load("http://127.0.0.1:8123/aborted", aborted);
  EXPECT_EQ(mainBrowser()->GetMainFrame()->GetURL().ToString(), "http://127.0.0.1:8123/meeting.html");
  cef_testing::CannedResponse refused;
  refused.error = ERR_CONNECTION_REFUSED;
  load("http://127.0.0.1:8123/refused?token=s3cret", refused);
  EXPECT_EQ(mainBrowser()->GetMainFrame()->GetURL().ToString(), startUrl());
  // The log says which link failed and why, without the link's secrets.
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_TRUE(hasLine(log, "http://127.0.0.1:8123/refused?token=****")) << log;
  EXPECT_TRUE(hasLine(log, " did not load: the server refused the connection (error -102); showing the start page"))
      << log;
  EXPECT_FALSE(hasLine(log, "s3cret"));
  EXPECT_FALSE(hasLine(log, "/aborted did not load"));
}

TEST_F(NavigationTest, AFailingLaunchLinkFallsBackToTheStartPageOnce) {
  const char* argv[] = {"cefquenth", "-quenthprotolink", "http://127.0.0.1:8123/launch?session=0123456789ab"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(3, argv);
  cef_testing::CannedResponse refused;
  refused.error = ERR_CONNECTION_REFUSED;
  cef_testing::InProcessOptions options;
  browserApp = CQuenthApp::createQuenthApp(kProcessTypeBrowser);
  options.browser_app = browserApp.get();
  options.argv = {"cefquenth"};
  engine = std::make_unique<cef_testing::InProcessEngine>(options);
  engine->SetResponse(argv[2], refused);
  engine->SetResponse(startUrl(), cannedPage());
  engine->RunUntilIdle();
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
  // A start page that fails is not reloaded without end either.
  engine->SetResponse(startUrl(), refused);
  engine->ClearRecords();
  engine->RunOnUI([this] { client()->loadStartupPage(); });
  EXPECT_LT(engine->RunUntilIdle(), 100u);
}

// A page can have the detector start the client with any link; a local page would get the
// extensions. Only web addresses are opened, whatever the case of their scheme.
TEST_F(NavigationTest, ALaunchLinkToALocalFileOpensTheStartPage) {
  const std::string page = (bundle.home() / "x.html").string();
  std::ofstream(page) << "<html><script>quenthApp.Window.cancelUpdate();</script></html>";
  for (const std::string& link : {"FILE://" + page, "File://" + page, "file:" + page}) {
    const char* argv[] = {"cefquenth", "-quenthprotolink", link.c_str()};
    NSUserDefaults::standardUserDefaults().registerArgumentDomain(3, argv);
    cef_testing::InProcessOptions options;
    browserApp = CQuenthApp::createQuenthApp(kProcessTypeBrowser);
    options.browser_app = browserApp.get();
    options.argv = {"cefquenth"};
    engine = std::make_unique<cef_testing::InProcessEngine>(options);
    engine->SetResponse(link, cannedPage());
    engine->SetResponse(startUrl(), cannedPage());
    engine->RunUntilIdle();
    EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl())) << link;
    engine.reset();
    browserApp = nullptr;
  }
  const char* plain[] = {"cefquenth"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(1, plain);
  CLogger::flushLog();
  EXPECT_TRUE(hasLine(logText(), "(warning) : Launch link refused: not a web address"));
}

TEST_F(NavigationTest, LinksForOtherWindowsOpenInTheSystemBrowser) {
  start();
  struct Case {
    cef_window_open_disposition_t disposition;
    bool opened;
    bool handled;
  };
  const Case cases[] = {
      {CEF_WOD_UNKNOWN, true, true},          {CEF_WOD_CURRENT_TAB, false, false},
      {CEF_WOD_SINGLETON_TAB, true, true},    {CEF_WOD_NEW_FOREGROUND_TAB, true, true},
      {CEF_WOD_NEW_BACKGROUND_TAB, true, true}, {CEF_WOD_NEW_POPUP, true, true},
      {CEF_WOD_NEW_WINDOW, true, true},       {CEF_WOD_SAVE_TO_DISK, false, false},
      {CEF_WOD_OFF_THE_RECORD, true, true},   {CEF_WOD_IGNORE_ACTION, false, true},
      {CEF_WOD_SWITCH_TO_TAB, false, false},  {CEF_WOD_NEW_PICTURE_IN_PICTURE, false, false},
  };
  for (const auto& c : cases) {
    workspace.opened.clear();
    bool handled = client()->OnOpenURLFromTab(mainBrowser(), mainBrowser()->GetMainFrame(), "https://example.com/x",
                                              c.disposition, true);
    EXPECT_EQ(handled, c.handled) << c.disposition;
    EXPECT_EQ(!workspace.opened.empty(), c.opened) << c.disposition;
  }
}

TEST_F(NavigationTest, PopUpsOpenInTheSystemBrowserOrNotAtAll) {
  start();
  auto* platform = static_cast<MacQuenthBrowserClient*>(client().get());
  auto popup = [&](const char* url) {
    CefWindowInfo windowInfo;
    CefRefPtr<CefClient> popupClient;
    CefBrowserSettings settings;
    return platform->OnBeforePopup(mainBrowser(), mainBrowser()->GetMainFrame(), url, "", CEF_WOD_NEW_POPUP, true,
                                   windowInfo, popupClient, settings, nullptr);
  };
  EXPECT_TRUE(popup("https://example.com/help"));
  EXPECT_TRUE(popup("file:///etc/passwd"));
  EXPECT_TRUE(popup("javascript:alert(1)"));
  EXPECT_FALSE(popup(""));
  EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.com/help"});
  load("mailto:someone@example.com");
  EXPECT_EQ(workspace.opened.back(), "mailto:someone@example.com");
  EXPECT_EQ(client()->getCurrentUrl(), CStringUtils::WideFromString(startUrl()));
}

TEST(ExternalLinks, OnlyWebAndMailLinksLeaveTheApplication) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {{"https://example.com/a", true}, {"HTTP://example.com", true}, {"mailto:a@b.example", true},
                        {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"smb://host/share", false},
                        {"https:", false},               {"mailto:", false},           {"-x https://a", false},
                        {"", false}};
  for (const auto& c : cases) EXPECT_EQ(MacQuenthBrowserClient::isOpenableExternally(c.url), c.allowed) << c.url;
}

TEST_F(NavigationTest, RendererCrashesReloadThreeTimesThenStop) {
  start();
  load("https://m.example/room?session=secret123456");
  for (int i = 1; i <= 4; ++i) {
    engine->TerminateRenderer(mainBrowser()->GetIdentifier(), TS_PROCESS_CRASHED);
    engine->RunUntilIdle();
  }
  EXPECT_EQ(client()->getCrashCount(), 4);
  CLogger::flushLog();
  std::string log = logText();
  EXPECT_TRUE(hasLine(log, "(fatal) : Renderer crashed on https://m.example/room?session=****3456 reason "
                           "TerminationStatus::TS_PROCESS_CRASHED, Crash Count = 1"));
  EXPECT_TRUE(hasLine(log, "Crash Count = 4"));
  size_t reloads = 0;
  for (size_t pos = log.find("Loading after crash at Url: "); pos != std::string::npos;
       pos = log.find("Loading after crash at Url: ", pos + 1)) {
    ++reloads;
  }
  EXPECT_EQ(reloads, 3u);
  EXPECT_TRUE(hasLine(log, "(fatal) : Loading after crash at Url: https://m.example/room?session=****3456&crashReload=true"));
  EXPECT_EQ(log.find("secret123456"), std::string::npos);
}

// The installer gets the relaunch link on its command line, which every user of the machine can
// read: no session value may be on it, neither the page's nor the saved cookie.
TEST_F(NavigationTest, RelaunchLinkForTheInstallerCarriesNoSession) {
  start();
  auto link = [this] {
    std::string out;
    engine->RunOnUI([&] { out = CInstallerHelper::relaunchLink(); });
    return out;
  };
  load("https://m.example/room?session=secret123456&a=1&");
  CPlatformUtils::SaveCookie(L"https://m.example/room", {{L"VAZEDAVIROZIRO", L"cookie987654"}});
  EXPECT_EQ(link(), "https://m.example/room?a=1&");

  // Started with a meeting link: the page of an embedded htmlUrl, cache-busted, still without it.
  NSUserDefaults::standardUserDefaults().setObject("quenth://join", "quenthprotolink");
  load("https://m.example/l?htmlUrl=https://h.example/meet?x=1&session=abc123&z");
  const std::string relaunch = link();
  EXPECT_EQ(relaunch.rfind("https://h.example/meet?crashReload=true&noCache=", 0), 0u) << relaunch;
  EXPECT_EQ(relaunch.find("session"), std::string::npos) << relaunch;
  EXPECT_EQ(relaunch.find("abc123"), std::string::npos) << relaunch;
}
