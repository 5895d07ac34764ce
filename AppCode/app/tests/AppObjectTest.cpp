// The application object on its own: command lines of every process and of child processes,
// and the legacy application's "installService" call.
#include "app_base/testing/TestBundle.h"

#include "app/MacQuenthApp.h"
#include "app/ProcessEntry.h"
#include "app_base/Logger.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "mac/NSWorkspace.h"

#include "include/cef_command_line.h"
#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {
std::vector<std::string> switchOrder(const CefRefPtr<CefCommandLine>& commandLine) {
  std::vector<CefString> argv;
  commandLine->GetArgv(argv);
  std::vector<std::string> out;
  for (size_t i = 1; i < argv.size(); ++i) out.push_back(argv[i].ToString());
  return out;
}

ptrdiff_t indexOf(const std::vector<std::string>& v, const std::string& s) {
  auto it = std::find(v.begin(), v.end(), s);
  return it == v.end() ? -1 : it - v.begin();
}

class RecordingWorkspace : public NSWorkspace {
 public:
  std::optional<pid_t> launchApplicationAtPath(const std::string& path, const std::vector<std::string>& args) override {
    launches.push_back({path, args});
    return 1234;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
};
}  // namespace

class AppObjectTest : public ::testing::Test {
 protected:
  CefRefPtr<CQuenthApp> app{CQuenthApp::createQuenthApp(kProcessTypeBrowser)};
  TestBundle bundle;
};

TEST_F(AppObjectTest, CommandLineSwitchesInOrder) {
  auto commandLine = CefCommandLine::CreateCommandLine();
  const char* argv[] = {"cefquenth"};
  commandLine->InitFromArgv(1, argv);
  app->OnBeforeCommandLineProcessing("", commandLine);
  EXPECT_EQ(switchOrder(commandLine),
            (std::vector<std::string>{"--disable-plugins", "--enable-speech-input", "--disable-text-area-resize",
                                      "--enable-experimental-web-platform-features",
                                      "--autoplay-policy=no-user-gesture-required", "--persist-session-cookies",
                                      "--enable-media-stream", "--use-mock-keychain"}));
}

TEST_F(AppObjectTest, GpuIsSwitchedOffByConfigurationOrOfflineMarker) {
  struct Case {
    const char* cfg;
    const char* argument;
    bool gpuOff;
  };
  const Case cases[] = {
      {"[Offline]\nEnableGpu = false\n", nullptr, true},
      {"[Offline]\nEnableGpu = FALSE\n", nullptr, false},
      {"", nullptr, false},
      {"", "quenthpro://x?pbMode%3Doffline", true},
      {"", "https://h/m?pbMode=offline&a=1", true},
      {"[Offline]\nEnableGpu = FALSE\n", "https://h/m?pbMode=Offline", false},
  };
  for (const auto& c : cases) {
    bundle.writeCfg(c.cfg);
    auto commandLine = CefCommandLine::CreateCommandLine();
    const char* argv[] = {"cefquenth", c.argument};
    commandLine->InitFromArgv(c.argument != nullptr ? 2 : 1, argv);
    app->OnBeforeCommandLineProcessing("", commandLine);
    auto order = switchOrder(commandLine);
    EXPECT_EQ(commandLine->HasSwitch("disable-gpu"), c.gpuOff) << c.cfg << (c.argument ? c.argument : "");
    EXPECT_EQ(commandLine->HasSwitch("disable-gpu-compositing"), c.gpuOff);
    if (c.gpuOff) {
      EXPECT_LT(indexOf(order, "--enable-media-stream"), indexOf(order, "--disable-gpu"));
      EXPECT_LT(indexOf(order, "--disable-gpu-compositing"), indexOf(order, "--use-mock-keychain"));
    }
  }
}

TEST_F(AppObjectTest, ChildProcessesGetAutoplayAndTheBrowserPid) {
  auto commandLine = CefCommandLine::CreateCommandLine();
  const char* argv[] = {"cefquenth", "--type=renderer"};
  commandLine->InitFromArgv(2, argv);
  app->OnBeforeChildProcessLaunch(commandLine);
  EXPECT_EQ(commandLine->GetSwitchValue("autoplay-policy").ToString(), "no-user-gesture-required");
  EXPECT_EQ(commandLine->GetSwitchValue("log_pid").ToString(), std::to_string(getpid()));
  EXPECT_FALSE(app->OnAlreadyRunningAppRelaunch(commandLine, "/"));
}

TEST_F(AppObjectTest, InstallServiceIsAcknowledgedButOnlyLaunchesWithThreeNonEmptyStrings) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  std::filesystem::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
  auto call = [&](const std::string& method, std::vector<Json::Value> args) {
    return app->handleLocalConnectionFunctionCall(TMsgHeader{"meet.example.com", "conn", method}, std::move(args));
  };
  EXPECT_FALSE(call("InstallService", {"a", "b", "c", "d"}));
  EXPECT_FALSE(call("other", {}));
  EXPECT_TRUE(call("installService", {"link", "conn", "1.0"}));
  EXPECT_TRUE(call("installService", {"", "conn", "1.0", 0}));
  EXPECT_TRUE(call("installService", {"link", 7, "1.0", 0}));
  EXPECT_TRUE(workspace.launches.empty());
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
}

TEST_F(AppObjectTest, InstallServiceWithoutLegacyApplicationKeepsRunning) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  EXPECT_TRUE(app->handleLocalConnectionFunctionCall(TMsgHeader{"d", "c", "installService"},
                                                     {"https://h/shell.dwz", "conn", "1.0", true}));
  EXPECT_TRUE(workspace.launches.empty());
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
}

// A caller's strings with line breaks cannot forge lines of the log.
TEST_F(AppObjectTest, InstallServiceLogsTheCallersStringsEscaped) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  std::filesystem::path logDir = bundle.root() / "logs";
  std::filesystem::create_directories(logDir);
  bundle.writeCfg("[Logging]\nlocation = " + logDir.string() + "\n");
  ASSERT_TRUE(CLogger::initLogging(0));
  const std::string forged = "2026-01-01 00:00:00 (error) forged";
  EXPECT_TRUE(app->handleLocalConnectionFunctionCall(TMsgHeader{"d\n" + forged, "c", "installService"},
                                                     {"https://h/shell.dwz", "conn\r\n" + forged, "1.0\n" + forged, true}));
  CLogger::deInitLogging();
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
  std::string log = TestBundle::readFile(logDir / "velnorquenthapp.log");
  EXPECT_NE(log.find("Sender conn\\r\\n" + forged + " version 1.0\\n" + forged + " at d\\n" + forged + "."), std::string::npos) << log;
  EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
}

TEST_F(AppObjectTest, InstallServiceLaunchEndsTheProcessWithoutBrowserClient) {
  EXPECT_EXIT(
      {
        RecordingWorkspace workspace;
        NSWorkspace::setSharedWorkspaceForTesting(&workspace);
        std::filesystem::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
        app->handleLocalConnectionFunctionCall(TMsgHeader{"d", "c", "installService"},
                                               {"https://h/shell.dwz", "conn", "1.0", true});
        std::_Exit(5);  // not reached when the launch ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AppObjectTest, BrowserProcessParametersAndHandlersBeforeWebKit) {
  int a = 1, b = 1;
  app->getBrowserProcessParams(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  app->resetBrowserProcessParams();
  EXPECT_EQ(app->getPalettePanel(), nullptr);
  EXPECT_FALSE(app->inPaletteMode());
  app->defaultSpeakerChanged();  // no handler yet: nothing to forward to
  app->stopLocalMedia();
  app->stopLocalConnection();
}

TEST(PaletteIcons, NamesMapExactly) {
  struct Case {
    const wchar_t* name;
    TPaletteIcons icon;
  };
  const Case cases[] = {{L"back", kPaletteBack},         {L"annotate", kPaletteAnnotate},
                        {L"raiseHand", kPaletteRaiseHand}, {L"switchToMiniCtrl", kPaletteSwitchToMiniCtrl},
                        {L"speaker", kPaletteNone},      {L"Chat", kPaletteNone},
                        {L"", kPaletteNone}};
  for (const auto& c : cases) EXPECT_EQ(paletteIconStrToIcon(c.name), c.icon);
}

TEST(ProcessEntry, EngineThatCannotLoadEndsWithOneAndOtherTypesWithTheExecutorsCode) {
  cef_testing::SetLibraryLoadFails(true);
  char program[] = "cefquenth";
  char* noSwitch[] = {program, nullptr};
  EXPECT_EQ(QuenthProcessEntry(1, noSwitch), 1);
  cef_testing::SetLibraryLoadFails(false);
  for (const char* type : {"--type=gpu-process", "--type=Renderer", "--type="}) {
    std::string arg = type;
    char* argv[] = {program, arg.data(), nullptr};
    EXPECT_EQ(QuenthProcessEntry(2, argv), 0) << type;
  }
}
