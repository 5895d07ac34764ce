#include "app/BrowserProcess.h"

#include "app_base/ProcessType.h"

#include "app/DemoMeeting.h"
#include "app/ProgramOptions.h"
#include "app/QuenthApp.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/InternalWebServer.h"
#include "app_services/LocalConnectionListener.h"
#include "app_services/TaskExecutor.h"
#include "mac/NSBundle.h"
#include "mac/NSURLCredentialStorage.h"
#include "mac/NSUserDefaults.h"
#include "screen_dialog/ScreenShareDialogPresenter.h"
#include "ui/NativeUi.h"

#include "include/wrapper/cef_library_loader.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>
#include <string>
#include <vector>

namespace {
std::atomic<bool> g_closeRequested{false};

void onSignal(int) { g_closeRequested = true; }

constexpr int64_t kWatchIntervalMs = 100;
// The publisher's page opens once the player plays; a server that says nothing of the play gets
// it after this long.
constexpr int64_t kPublisherFallbackMs = 5000;
// The demo's page server, whose publisher page the watch opens.
unsigned short g_demoPagePort = 0;
// A headless start that never sees its start page still ends.
constexpr int64_t kHeadlessGiveUpMs = 30000;

CefWindowInfo windowOf(const CDemoMeeting::TPage& page) {
  CefWindowInfo window;
  window.window_name = page.title;
  window.x = page.x;
  window.y = page.y;
  window.width = page.width;
  window.height = page.height;
  return window;
}

// Runs on the UI thread every interval until the browsers are asked to close.
void watch(CefRefPtr<CQuenthApp> app, bool headless, int64_t elapsedMs, bool loadSeen) {
  CefRefPtr<CQuenthBrowserClient> client = app->browserClient();
  // The first finished load of the main browser: the start page, or the launch link's page.
  bool pageLoaded = client && !client->getBrowserList().empty() && !client->getCurrentUrl().empty();
  bool close = g_closeRequested.load();
  CDemoMeeting* demo = CDemoMeeting::active();
  if (demo != nullptr && elapsedMs == 0) {
    // The first round: the log is open now.
    CLogger::logString(kLogInfo, fmt::format("Demo meeting on {} {}", CMeetingUrls::maskedMeetingUrl(demo->meetingUrl()),
                                             demo->seconds() > 0 ? fmt::format("for {} s", demo->seconds()) : "until closed"),
                       true);
  }
  if (!headless && pageLoaded && !loadSeen) {
    // Written at once: the sign, for whoever watches the file, that the start-up is over.
    // A demo page's address carries the meeting URL in its query: every value is hidden whole.
    const std::string current = CStringUtils::StringFromWide(client->getCurrentUrl());
    std::string url = demo != nullptr ? CMeetingUrls::maskedMeetingUrl(current) : CStringUtils::MaskUrlSecrets(current);
    CLogger::logString(kLogInfo, fmt::format("Page loaded from {}", url), true);
    loadSeen = true;
  }
  if (demo != nullptr) {
    const bool timed = demo->seconds() > 0;
    if (!demo->failed() && demo->takePublisherStart(elapsedMs >= kPublisherFallbackMs)) {
      const CDemoMeeting::TPage page = demo->publisherPage(g_demoPagePort, demo->playerRunningMs());
      app->openPage(page.url, windowOf(page));
    }
    // The demo's pages end themselves when their time is up, and report.
    if (demo->failed()) {
      CLogger::logString(kLogWarning, "Demo meeting: the meeting server cannot be joined; closing");
      close = true;
    } else if (timed && demo->finished()) {
      CLogger::logString(kLogInfo, "Demo meeting over; closing");
      close = true;
    } else if (timed && elapsedMs >= demo->seconds() * int64_t{1000} + CDemoMeeting::kReportGraceMs) {
      CLogger::logString(kLogWarning, "Demo meeting: the pages did not report in time; closing");
      close = true;
    }
  } else if (headless && pageLoaded) {
    const std::wstring current = client->getCurrentUrl();
    const std::string url = CStringUtils::MaskUrlSecrets(CStringUtils::StringFromWide(current));
    CLogger::logString(kLogInfo, fmt::format("Page loaded from {}; no display, closing", url));
    // Whoever started it without a display sees what it did (the log may be anywhere).
    const bool startPage = current == CefHelper::getStartupUrl(false);
    std::fprintf(stderr, "cefquenth: %s loaded from %s; no display, closing\n", startPage ? "start page" : "page",
                 url.c_str());
    close = true;
  } else if (headless && elapsedMs >= kHeadlessGiveUpMs) {
    CLogger::logString(kLogWarning, "No display and no start page; closing");
    std::fprintf(stderr, "cefquenth: no display, and no start page loaded within %lld s; closing\n",
                 static_cast<long long>(kHeadlessGiveUpMs / 1000));
    close = true;
  }
  if (close) {
    if (demo != nullptr) demo->setEnding();
    // A dialog's modal run would hold the program until somebody answered it.
    ScreenShareDialogPresenter::closeForExit();
    if (client && !client->getBrowserList().empty()) {
      client->CloseAllBrowsers(false);
    } else {
      CefQuitMessageLoop();
    }
    return;
  }
  CefPostDelayedTask(TID_UI,
                     new CTaskExecutor([app, headless, elapsedMs, loadSeen] { watch(app, headless, elapsedMs + kWatchIntervalMs, loadSeen); }),
                     kWatchIntervalMs);
}
}  // namespace

std::string CBrowserProcess::webExtensionPath() {
  return NSBundle::mainBundle().bundlePath() + "/Contents/Frameworks/cefquenth_webext.webext/cefquenth_webext.so";
}

std::string CBrowserProcess::pageRoot() { return NSBundle::mainBundle().resourcePath() + "/www"; }

bool CBrowserProcess::hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

int CBrowserProcess::run(CefRefPtr<CQuenthApp> app, const CefMainArgs& givenArgs, CefRefPtr<CefCommandLine> commandLine) {
  quenth::CommandLine line = CProgramOptions::commandLine();
  if (!line.parse(givenArgs.argc, givenArgs.argv)) return line.exitStatus();
  if (const auto url = line.value("check-url")) return CDemoMeeting::checkUrl(*url, std::cout, std::cerr);
  // The engine and the user defaults read "--name=value" only: both forms reach them as that.
  std::vector<std::string> canonical = CProgramOptions::canonical(
      line, givenArgs.argc > 0 && givenArgs.argv != nullptr && givenArgs.argv[0] != nullptr ? givenArgs.argv[0] : "cefquenth");
  std::vector<char*> canonicalArgv;
  for (std::string& word : canonical) canonicalArgv.push_back(word.data());
  canonicalArgv.push_back(nullptr);
  const CefMainArgs mainArgs(static_cast<int>(canonical.size()), canonicalArgv.data());
  if (commandLine && !commandLine->IsReadOnly()) commandLine->InitFromArgv(mainArgs.argc, mainArgs.argv);
  CefScopedLibraryLoader libraryLoader;
  if (!libraryLoader.LoadInMain() || !app) return 1;
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(mainArgs.argc, mainArgs.argv);

  InternalWebServer pageServer;
  if (!pageServer.start(pageRoot())) {
    std::fprintf(stderr, "cefquenth: could not start the loopback page server: %s\n", pageServer.failure().c_str());
    return 1;
  }
  CefHelper::setBaseHttpPort(pageServer.port());
  std::string demoError;
  std::unique_ptr<CDemoMeeting> demo = CDemoMeeting::fromCommandLine(commandLine, !hasDisplay(), demoError);
  if (!demoError.empty()) {
    std::fprintf(stderr, "cefquenth: %s\n", demoError.c_str());
    return CDemoMeeting::kUsageExitStatus;
  }
  if (demo) {
    // The player's page first; the publisher's once the player plays.
    const CDemoMeeting::TPage player = demo->playerPage(pageServer.port());
    g_demoPagePort = pageServer.port();
    app->setStartPages({{player.url, windowOf(player)}});
    CDemoMeeting::setActive(demo.get());
    std::fputs(demo->startLine().c_str(), stderr);
  }

  // Calls of the legacy application run on the UI thread, where the application object lives.
  auto listener = std::make_shared<CLocalConnectionListener>([app](TLocalConnectionCall&& call) {
    auto shared = std::make_shared<TLocalConnectionCall>(std::move(call));
    CefPostTask(TID_UI, new CTaskExecutor([app, shared] {
      app->handleLocalConnectionFunctionCall(std::move(shared->header), std::move(shared->arguments));
    }));
  });
  if (listener->start(CLocalConnectionListener::defaultSocketPath())) app->setLocalConnection(listener, nullptr);

  CefSettings settings;
  app->BeforeInitializingCef(settings, kProcessTypeBrowser, mainArgs, commandLine);
  if (settings.browser_subprocess_path.empty()) settings.browser_subprocess_path = webExtensionPath();
  // Asked before the engine starts: without a display it starts a private one for this process.
  const bool headless = !hasDisplay();
  if (headless) ::setenv(kPrivateDisplayEnvironment, "1", 1);
  // Where the keychain lies is said once a run: the page processes the engine starts keep quiet.
  NSURLCredentialStorage::chooseForThisRun();
  if (!CefInitialize(mainArgs, settings, app.get(), nullptr)) {
    std::fprintf(stderr, "cefquenth: the browser engine did not start\n");
    return 1;
  }
  const auto firstBrowser = []() -> CefRefPtr<CefBrowser> {
    CQuenthBrowserClient* client = CQuenthBrowserClient::GetInstance();
    auto browsers = client != nullptr ? client->getBrowserList() : std::vector<CefRefPtr<CefBrowser>>();
    return browsers.empty() ? nullptr : browsers.front();
  };
  installNativeUiFactories(firstBrowser, !headless);
  ScreenShareDialogPresenter::setFirstBrowser(firstBrowser);
  g_closeRequested = false;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  CefPostDelayedTask(TID_UI, new CTaskExecutor([app, headless] { watch(app, headless, 0, false); }), kWatchIntervalMs);

  CefRunMessageLoop();

  app->stopLocalConnection();
  CefShutdown();
  pageServer.stop();
  if (!demo) return 0;
  CDemoMeeting::setActive(nullptr);
  const std::string summary = demo->summary();
  CLogger::logString(kLogInfo, CStringUtils::OneLogLine(summary));
  std::fputs(summary.c_str(), stdout);
  std::fflush(stdout);
  return demo->exitStatus();
}
