#include "Installer/AppDelegate.h"
#include "Installer/DesktopIntegration.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "fakeprograms/fakebundle.h"
#include "fakeprograms/sleepingprocess.h"
#include "launchd/testing/RecordingLaunchd.h"
#include "mac/NSURLCredentialStorage.h"
#include "mac/NSWorkspace.h"
#include "plist/PropertyList.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using installer::AppDelegate;
using quenth::fakeprograms::Args;
using quenth::fakeprograms::FakeProgram;

constexpr const char* kDetector =
    "Velnor Quenth/Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/MacOS/"
    "Velnor Quenth Detector";

class RecordingWorkspace : public NSWorkspace {
 public:
  RecordingWorkspace() { setSharedWorkspaceForTesting(this); }
  ~RecordingWorkspace() override { setSharedWorkspaceForTesting(nullptr); }
  std::optional<pid_t> launchApplicationAtPath(const std::string& path, const std::vector<std::string>& args) override {
    launches.push_back({path});
    launches.back().insert(launches.back().end(), args.begin(), args.end());
    return 1;
  }
  std::vector<Args> launches;
};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path below `top` with what it is: a folder, a file's bytes, a link's target, a pipe.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const auto status = fs::symlink_status(path);
    std::string what = fs::is_symlink(status)     ? "link " + fs::read_symlink(path).string()
                       : fs::is_directory(status) ? "folder"
                       : fs::is_regular_file(status) ? "file " + read(path)
                                                     : "other";
    entries[fs::relative(path, top).string()] = what;
  }
  return entries;
}

// A payload entry that cannot be copied: a named pipe.
void plantUncopyable(const fs::path& folder) {
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
}

// An installer bundle with a payload of fake applications, a root and a home of its own.
class InstallerFixture {
 public:
  InstallerFixture() {
    fs::create_directories(root());
    fs::create_directories(home());
    const fs::path source = INSTALLER_RESOURCES_DIR;
    for (const char* name : {"Localizable.strings", "com.velnor.quenthDetector.plist"}) {
      fs::create_directories(resources());
      fs::copy_file(source / name, resources() / name);
    }
    quenth::fakeprograms::WriteFakeBundle(payload() / AppDelegate::kAppBundle, "com.velnor.test.app");
    quenth::fakeprograms::WriteFakeBundle(payload() / AppDelegate::kLegacyBundle, "com.velnor.test.legacy");
    fs::create_directories(payload() / "Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/"
                                       "Contents/Resources");
    fs::copy_file(source / "com.velnor.quenthDetector.plist",
                  payload() / "Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/"
                              "Resources/com.velnor.quenthDetector.plist");
    write(payload() / "Velnor Quenth.app/Contents/Resources/quenth.cfg", "AppLogging=1\n");
  }
  fs::path root() const { return dir_.Path() / "root with space"; }
  fs::path home() const { return dir_.Path() / "home"; }
  fs::path bundle() const { return dir_.Path() / "VelnorQuenthInstaller.app"; }
  fs::path resources() const { return bundle() / "Contents/Resources"; }
  fs::path payload() const { return resources() / "QuenthApp"; }
  // Under the test's root: the home's folders as seen there.
  fs::path agent() const {
    return root() / home().relative_path() / ".local/share/LaunchAgents/com.velnor.quenthDetector.plist";
  }
  // The desktop's files of an installation with the XDG folders' defaults.
  installer::CDesktopIntegration desktop() const {
    return installer::CDesktopIntegration(root(), home() / ".config", home() / ".local/share");
  }
  fs::path systemInstall() const { return root() / "Applications/Velnor Quenth"; }
  fs::path userInstall() const { return home() / "Applications/Velnor Quenth"; }

  installer::InstallerEnvironment environment() {
    installer::InstallerEnvironment e;
    e.root = root();
    e.home = home();
    e.clientCache = home() / ".cache" / "quenth";
    e.resources = resources();
    e.terminate = [this](int status) { terminated.push_back(status); };
    return e;
  }
  // Runs the whole pass.
  void install(installer::InstallerEnvironment e) {
    AppDelegate delegate(std::move(e), window);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    admin = delegate.isAdminUser();
  }
  std::vector<Args> runsOf(const fs::path& bundle) const {
    return FakeProgram::FromExisting(bundle / "Contents/MacOS" / bundle.stem()).Runs();
  }

  quenth::testpeers::TempDirectory dir_{"installer"};
  std::ostringstream out;
  installer::InstallerWindow window{&out};
  std::vector<int> terminated;
  bool admin = false;
};

class InstallerTest : public ::testing::Test {
 protected:
  InstallerFixture f_;
  launchd::RecordingLaunchctl launchctl_;
  launchd::RecordingQuarantine quarantine_;
  RecordingWorkspace workspace_;
};

TEST_F(InstallerTest, FreshInstallCopiesLoadsClearsAndSetsUp) {
  f_.install(f_.environment());
  EXPECT_TRUE(f_.admin);
  EXPECT_EQ(f_.window.status(), "Velnor Quenth is installed.");
  EXPECT_EQ(f_.window.progress(), 100);
  EXPECT_TRUE(f_.window.closeButtonShown());
  const fs::path app = f_.systemInstall() / AppDelegate::kAppBundle;
  const fs::path legacy = f_.systemInstall() / AppDelegate::kLegacyBundle;
  EXPECT_TRUE(fs::exists(app / "Contents/Info.plist"));
  EXPECT_FALSE(fs::exists(f_.systemInstall() / "testadmn"));
  auto agent = plist::PropertyList::readFile(f_.agent());
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->find("ProgramArguments")->items()[0].stringValue(), (f_.root() / "Applications" / kDetector).string());
  EXPECT_EQ(agent->stringForKey("Label"), "com.velnor.quenthDetector");
  EXPECT_EQ(launchctl_.calls(), std::vector<std::string>{"load " + f_.agent().string()});
  EXPECT_EQ(quarantine_.paths(), (std::vector<std::string>{legacy.string(), app.string()}));
  EXPECT_EQ(read(f_.systemInstall() / "quenth.cfg"), "AppLogging=1\n");
  EXPECT_EQ(f_.runsOf(legacy), (std::vector<Args>{{"-donotlaunch", "YES"}}));
  EXPECT_EQ(f_.runsOf(app), (std::vector<Args>{{"-donotlaunch", "YES"}}));
  EXPECT_TRUE(workspace_.launches.empty());
  EXPECT_TRUE(f_.terminated.empty());
  // A scratch installation leaves the real home's agents alone.
  EXPECT_FALSE(fs::exists(f_.home() / "Library"));
  EXPECT_EQ(f_.out.str(),
            "status: Installing Velnor Quenth...\nprogress: 20\nprogress: 30\n"
            "progress: 50\nprogress: 80\nprogress: 100\nstatus: Velnor Quenth is installed.\nbutton: Close\n");
}

// The detector starts at login through an XDG autostart entry, or a systemd user unit where the
// user's service manager runs, and the programs' desktop entries point at what was installed.
TEST_F(InstallerTest, TheDesktopStartsTheDetectorAtLoginAndFindsThePrograms) {
  f_.install(f_.environment());
  const installer::CDesktopIntegration desktop = f_.desktop();
  const fs::path detector = f_.root() / "Applications" / kDetector;
  EXPECT_EQ(read(desktop.autostartFile()), installer::CDesktopIntegration::autostartText(detector));
  EXPECT_NE(read(desktop.autostartFile()).find("Exec=\"" + detector.string() + "\"\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(desktop.unitFile()));
  EXPECT_TRUE(desktop.autostartFile().string().rfind(f_.root().string(), 0) == 0) << "below the root";
  const fs::path shell = f_.systemInstall() / AppDelegate::kAppBundle / "Contents/MacOS/Velnor Quenth";
  const fs::path addin = f_.systemInstall() / AppDelegate::kLegacyBundle / "Contents/MacOS/Velnor Quenth Orvane";
  EXPECT_NE(read(desktop.applicationsFolder() / "velnorquenth.desktop").find("Exec=\"" + shell.string() + "\"\n"),
            std::string::npos);
  const std::string addinEntry = read(desktop.applicationsFolder() / "velnorquenthaddin.desktop");
  EXPECT_NE(addinEntry.find("Exec=\"" + addin.string() + "\" %u\n"), std::string::npos) << addinEntry;
  EXPECT_NE(addinEntry.find("MimeType=x-scheme-handler/quenthpro;"), std::string::npos);

  InstallerFixture systemd;
  auto environment = systemd.environment();
  environment.userSystemd = true;
  systemd.install(environment);
  const installer::CDesktopIntegration units = systemd.desktop();
  const std::string unit = read(units.unitFile());
  EXPECT_NE(unit.find("ExecStart=\"" + (systemd.root() / "Applications" / kDetector).string() + "\"\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos);
  EXPECT_FALSE(fs::exists(units.autostartFile()));
}

TEST(InstallerDesktopEntries, PathsAreQuotedAsOneArgument) {
  const struct {
    const char* path;
    const char* exec;
    const char* unit;
  } cases[] = {
      {"/opt/Velnor Quenth/a b", R"("/opt/Velnor Quenth/a b")", R"("/opt/Velnor Quenth/a b")"},
      {"/h/100%/x", R"("/h/100%%/x")", R"("/h/100%%/x")"},
      {"/h/$HOME/`x`", R"("/h/\$HOME/\`x\`")", R"("/h/$$HOME/`x`")"},
      {R"(/h/q"\)", R"("/h/q\"\\")", R"("/h/q\"\\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer::CDesktopIntegration::execArgument(c.path), c.exec) << c.path;
    EXPECT_EQ(installer::CDesktopIntegration::unitArgument(c.path), c.unit) << c.path;
  }
}

TEST_F(InstallerTest, UpgradeReplacesTheOldInstallationAndLegacyFiles) {
  write(f_.agent(), "<plist><dict/></plist>");
  write(f_.systemInstall() / "Velnor Quenth.app/Contents/old", "old");
  write(f_.systemInstall() / "quenth.cfg", "old config");
  const fs::path addin = f_.home() / "Library/Preferences/Pemrik/Zorvel Player/www.velnor.com/bin/velnorquenthaddin";
  write(addin / "velnorquenthaddin.app/Contents/x", "x");
  write(addin / "digest.s", "x");
  write(addin / "kept", "x");
  write(f_.home() / "VelnorQuenthAppCache/a", "x");
  write(f_.home() / ".cache/quenth/Cookies/a", "x");
  fs::remove(f_.payload() / "Velnor Quenth.app/Contents/Resources/quenth.cfg");
  f_.install(f_.environment());
  EXPECT_EQ(launchctl_.calls(),
            (std::vector<std::string>{"unload " + f_.agent().string(), "load " + f_.agent().string()}));
  EXPECT_FALSE(fs::exists(f_.systemInstall() / "Velnor Quenth.app/Contents/old"));
  EXPECT_FALSE(fs::exists(f_.systemInstall() / "quenth.cfg"));
  EXPECT_FALSE(fs::exists(addin / "velnorquenthaddin.app"));
  EXPECT_FALSE(fs::exists(addin / "digest.s"));
  EXPECT_TRUE(fs::exists(addin / "kept"));
  EXPECT_FALSE(fs::exists(f_.home() / "VelnorQuenthAppCache"));
  EXPECT_FALSE(fs::exists(f_.home() / ".cache/quenth"));
  EXPECT_EQ(f_.window.status(), "Velnor Quenth is installed.");
}

TEST_F(InstallerTest, WithoutRightsToTheSystemFolderTheUserFolderIsUsed) {
  write(f_.root() / "Applications", "not a folder");
  f_.install(f_.environment());
  EXPECT_FALSE(f_.admin);
  EXPECT_TRUE(fs::exists(f_.userInstall() / "Velnor Quenth.app/Contents/Info.plist"));
  auto agent = plist::PropertyList::readFile(f_.agent());
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->find("ProgramArguments")->items()[0].stringValue(),
            (f_.home() / "Applications" / kDetector).string());
}

TEST_F(InstallerTest, UpdateStartsTheApplicationWithTheLinkAndEnds) {
  struct Case {
    std::optional<std::string> link;
    Args tail;
  } cases[] = {{"https://h/room?ticket=t&x", {"https://h/room?ticket=t&x"}}, {std::nullopt, {}}, {"-evil", {}}};
  for (const auto& c : cases) {
    InstallerFixture f;
    RecordingWorkspace workspace;
    auto e = f.environment();
    e.updateLaunch = true;
    e.protoLink = c.link;
    f.install(e);
    const fs::path exe = f.systemInstall() / "Velnor Quenth.app/Contents/MacOS/Velnor Quenth";
    Args expected{exe.string(), "-updatelaunch", "YES", "-quenthprotolink"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(workspace.launches, std::vector<Args>{expected});
    EXPECT_TRUE(f.runsOf(f.systemInstall() / AppDelegate::kAppBundle).empty());
    EXPECT_EQ(f.terminated, std::vector<int>{0});
    EXPECT_TRUE(f.window.closed());
  }
}

TEST_F(InstallerTest, RunningClientBlocksAnInteractiveInstallAndIsKilledOnUpdate) {
  const fs::path old = f_.systemInstall() / AppDelegate::kAppBundle;
  quenth::fakeprograms::WriteFakeBundle(old, "com.velnor.test.old");
  quenth::fakeprograms::SleepingProcess client(old / "Contents/MacOS/helper");
  // A client of another installation root is none of this installer's business.
  quenth::testpeers::TempDirectory elsewhere("installer-elsewhere");
  quenth::fakeprograms::WriteFakeBundle(elsewhere.Path() / AppDelegate::kAppBundle, "com.velnor.test.other");
  quenth::fakeprograms::SleepingProcess other(elsewhere.Path() / "Velnor Quenth.app/Contents/MacOS/helper");

  f_.install(f_.environment());
  EXPECT_EQ(f_.window.status(), "Velnor Quenth is open. Quit it and run the installer again.");
  EXPECT_TRUE(f_.window.statusIsError());
  EXPECT_TRUE(f_.window.closeButtonShown());
  EXPECT_TRUE(fs::exists(old / "Contents/MacOS/helper"));
  EXPECT_FALSE(fs::exists(f_.systemInstall() / AppDelegate::kLegacyBundle));
  EXPECT_TRUE(launchctl_.calls().empty());

  auto e = f_.environment();
  e.updateLaunch = true;
  f_.install(e);
  const int status = client.WaitForExit(20s);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(other.WaitForExit(0ms), -1);
  EXPECT_EQ(f_.window.status(), "Velnor Quenth is installed.");
}

TEST_F(InstallerTest, AgentThatCannotBeCopiedIsInstalledAsAdministrator) {
  fs::remove(f_.payload() / "Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/"
                            "Resources/com.velnor.quenthDetector.plist");
  f_.install(f_.environment());
  const std::string agent = f_.agent().string();
  EXPECT_EQ(launchctl_.calls(),
            (std::vector<std::string>{
                "unload " + (f_.systemInstall() / "Velnor Quenth.app/Contents/Resources/com.velnor.quenthDetector.plist").string(),
                "unload " + agent,
                "admin-copy " + (f_.resources() / "com.velnor.quenthDetector.plist").string() + " " +
                    f_.agent().parent_path().string(),
                "load " + agent}));
  EXPECT_TRUE(fs::exists(f_.agent()));
}

TEST_F(InstallerTest, FailuresStopWithTheirTexts) {
  fs::remove_all(f_.payload() / AppDelegate::kLegacyBundle);
  f_.install(f_.environment());
  EXPECT_EQ(f_.window.status(), "The installation failed.");
  EXPECT_TRUE(f_.window.statusIsError());
  EXPECT_TRUE(f_.window.closeButtonShown());

  InstallerFixture empty;
  fs::remove_all(empty.payload());
  empty.install(empty.environment());
  EXPECT_EQ(empty.window.status(), "The installation failed.");
  EXPECT_TRUE(empty.window.statusIsError());
  EXPECT_TRUE(empty.window.closeButtonShown());
  EXPECT_EQ(empty.out.str(),
            "status: Installing Velnor Quenth...\nprogress: 20\nerror: The installation failed.\nbutton: Close\n");
  EXPECT_FALSE(fs::exists(empty.agent().parent_path()));
  EXPECT_FALSE(fs::exists(empty.home() / "Library"));
}

TEST(InstallerAgentPath, TheAgentFollowsTheDataFolderAndStaysBelowAnotherRoot) {
  EXPECT_EQ(installer::launchAgentFile("/", "/home/ann/.local/share"),
            "/home/ann/.local/share/LaunchAgents/com.velnor.quenthDetector.plist");
  EXPECT_EQ(installer::launchAgentFile("/tmp/root", "/data/ann"),
            "/tmp/root/data/ann/LaunchAgents/com.velnor.quenthDetector.plist");
}

// The user's XDG folders hold what the installer writes for the desktop and the launch agent;
// Linux has no ~/Library.
TEST_F(InstallerTest, TheUsersXdgFoldersHoldTheDesktopsFilesAndTheAgent) {
  auto environment = f_.environment();
  environment.configHome = f_.dir_.Path() / "xdg config";
  environment.dataHome = f_.dir_.Path() / "xdg data";
  f_.install(environment);
  ASSERT_EQ(f_.window.status(), "Velnor Quenth is installed.");
  const installer::CDesktopIntegration desktop(f_.root(), environment.configHome, environment.dataHome);
  const fs::path below = f_.root() / f_.dir_.Path().relative_path();
  EXPECT_EQ(desktop.autostartFile(), below / "xdg config/autostart/com.velnor.quenthDetector.desktop");
  EXPECT_TRUE(fs::is_regular_file(desktop.autostartFile()));
  EXPECT_TRUE(fs::is_regular_file(below / "xdg data/applications/velnorquenth.desktop"));
  EXPECT_TRUE(fs::is_regular_file(below / "xdg data/applications/velnorquenthaddin.desktop"));
  const fs::path agent = below / "xdg data/LaunchAgents/com.velnor.quenthDetector.plist";
  EXPECT_TRUE(fs::is_regular_file(agent));
  EXPECT_EQ(launchctl_.calls(), std::vector<std::string>{"load " + agent.string()});
  // Nothing in the home's default folders, and no Library folder anywhere.
  const fs::path home = f_.root() / f_.home().relative_path();
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_FALSE(fs::exists(home / ".local"));
  for (const auto& [path, what] : snapshot(f_.root())) {
    EXPECT_EQ(path.find("Library"), std::string::npos) << path;
  }
}

TEST_F(InstallerTest, EveryButtonEndsWithTheInstallationsStatus) {
  AppDelegate delegate(f_.environment(), f_.window);
  delegate.closeButtonClick();
  delegate.retryButtonClick();
  delegate.exitButtonClick();
  EXPECT_EQ(f_.terminated, (std::vector<int>{1, 1, 1}));
  f_.terminated.clear();
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  ASSERT_EQ(f_.window.status(), "Velnor Quenth is installed.");
  delegate.closeButtonClick();
  EXPECT_EQ(f_.terminated, (std::vector<int>{0}));
}

// Each failure comes at another step: before the old installation is touched, after the new
// application is copied and its agent loaded, and at the last check.
TEST_F(InstallerTest, FailedInstallationLeavesTheMachineAsItFoundIt) {
  struct Failure {
    const char* name;
    std::function<void(InstallerFixture&)> inject;
    bool newAgentLoaded;
  } failures[] = {
      {"application that cannot be copied",
       [](InstallerFixture& f) { plantUncopyable(f.payload() / "Velnor Quenth.app/Contents/Resources/stuck"); }, false},
      {"legacy application that cannot be copied",
       [](InstallerFixture& f) { plantUncopyable(f.payload() / "Velnor Quenth Orvane.app/Contents/stuck"); }, true},
      {"legacy application missing",
       [](InstallerFixture& f) { fs::remove_all(f.payload() / AppDelegate::kLegacyBundle); }, true},
  };
  for (const bool upgrade : {false, true}) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(failure.name) + (upgrade ? ", upgrade" : ", fresh machine"));
      InstallerFixture f;
      launchd::RecordingLaunchctl launchctl;
      launchd::RecordingQuarantine quarantine;
      RecordingWorkspace workspace;
      if (upgrade) {
        write(f.agent(), "<plist><dict/></plist>");
        write(f.systemInstall() / "Velnor Quenth.app/Contents/old", "old");
        write(f.systemInstall() / "Velnor Quenth Orvane.app/Contents/old", "old legacy");
        write(f.systemInstall() / "quenth.cfg", "old config");
        write(f.home() / "Library/Preferences/Pemrik/Zorvel Player/www.velnor.com/bin/velnorquenthaddin/digest.s", "d");
        write(f.home() / "VelnorQuenthAppCache/a", "cache");
        write(f.home() / ".cache/quenth/a", "cache");
      }
      failure.inject(f);
      const auto rootBefore = snapshot(f.root());
      const auto homeBefore = snapshot(f.home());
      f.install(f.environment());
      EXPECT_EQ(f.window.status(), "The installation failed.");
      EXPECT_TRUE(f.window.statusIsError());
      EXPECT_EQ(snapshot(f.root()), rootBefore);
      EXPECT_EQ(snapshot(f.home()), homeBefore);
      // The new agent runs no more and the old one runs again.
      const std::string load = "load " + f.agent().string(), unload = "unload " + f.agent().string();
      std::vector<std::string> calls;
      if (upgrade) calls.push_back(unload);
      if (failure.newAgentLoaded) calls.insert(calls.end(), {load, unload});
      if (upgrade) calls.push_back(load);
      EXPECT_EQ(launchctl.calls(), calls);
      AppDelegate(f.environment(), f.window).closeButtonClick();
      EXPECT_EQ(f.terminated, std::vector<int>{1});
    }
  }
}

// A payload can hold links to any file of the machine: they are never read through.
TEST_F(InstallerTest, LinksInThePayloadAreNotFollowed) {
  const fs::path secret = f_.dir_.Path() / "secret";
  write(secret, "SECRET");
  const fs::path resources = f_.payload() / "Velnor Quenth.app/Contents/Resources";
  fs::remove(resources / "quenth.cfg");
  fs::create_symlink(secret, resources / "quenth.cfg");
  const fs::path agentTemplate =
      resources / "Daemon/Velnor Quenth Detector.app/Contents/Resources/com.velnor.quenthDetector.plist";
  fs::remove(agentTemplate);
  fs::create_symlink(secret, agentTemplate);
  f_.install(f_.environment());
  EXPECT_EQ(f_.window.status(), "Velnor Quenth is installed.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(f_.systemInstall() / "quenth.cfg")));
  // The agent came from the installer's own copy instead.
  EXPECT_EQ(read(f_.agent()), read(f_.resources() / "com.velnor.quenthDetector.plist"));
  EXPECT_TRUE(fs::is_symlink(f_.systemInstall() / "Velnor Quenth.app/Contents/Resources/quenth.cfg"));

  // A linked folder on the way is followed no more than a linked file: the application's
  // Resources leading elsewhere give neither the configuration nor the agent from there.
  InstallerFixture folder;
  const fs::path elsewhere = folder.dir_.Path() / "elsewhere";
  const fs::path linkedResources = folder.payload() / "Velnor Quenth.app/Contents/Resources";
  fs::rename(linkedResources, elsewhere);
  write(elsewhere / "quenth.cfg", "SECRET-CFG-FROM-ELSEWHERE\n");
  write(elsewhere / "Daemon/Velnor Quenth Detector.app/Contents/Resources/com.velnor.quenthDetector.plist",
        "<plist><dict><key>MARKER_FROM_ELSEWHERE</key><string>yes</string></dict></plist>");
  fs::create_symlink(elsewhere, linkedResources);
  folder.install(folder.environment());
  EXPECT_EQ(folder.window.status(), "Velnor Quenth is installed.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.systemInstall() / "quenth.cfg")));
  EXPECT_EQ(read(folder.agent()), read(folder.resources() / "com.velnor.quenthDetector.plist"));
  EXPECT_TRUE(fs::is_symlink(folder.systemInstall() / "Velnor Quenth.app/Contents/Resources"));

  // A payload bundle that is itself a link installs nothing, nor one below a linked payload folder.
  InstallerFixture linked;
  fs::rename(linked.payload() / AppDelegate::kAppBundle, linked.dir_.Path() / "elsewhere.app");
  fs::create_symlink(linked.dir_.Path() / "elsewhere.app", linked.payload() / AppDelegate::kAppBundle);
  linked.install(linked.environment());
  EXPECT_EQ(linked.window.status(), "The installation failed.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(linked.systemInstall() / AppDelegate::kAppBundle)));

  InstallerFixture linkedPayload;
  fs::rename(linkedPayload.payload(), linkedPayload.dir_.Path() / "payload");
  fs::create_symlink(linkedPayload.dir_.Path() / "payload", linkedPayload.payload());
  std::ostringstream errors;
  auto e = linkedPayload.environment();
  e.errors = &errors;
  linkedPayload.install(e);
  EXPECT_FALSE(fs::exists(linkedPayload.systemInstall() / AppDelegate::kAppBundle));
  EXPECT_NE(errors.str().find("no payload to install"), std::string::npos) << errors.str();
}

// The shipped program from a bundle with the payload, into a root of the test's own.
class InstallerProgramTest : public ::testing::Test {
 protected:
  quenth::testpeers::ProgramResult run(const std::vector<std::string>& switches) {
    fs::create_directories(f.bundle() / "Contents/MacOS");
    fs::copy_file(INSTALLER_EXECUTABLE, f.bundle() / "Contents/MacOS/VelnorQuenthInstaller",
                  fs::copy_options::overwrite_existing);
    // No display: the window would wait for its close button.
    std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "-u", "XDG_CACHE_HOME", "-u", "XDG_CONFIG_HOME",
                                     "-u", "XDG_DATA_HOME",
                                     "HOME=" + f.home().string(),
                                     "QUENTH_INSTALL_ROOT=" + f.root().string(),
                                     "PATH=" + (f.dir_.Path() / "bin").string() + ":/usr/bin:/bin",
                                     (f.bundle() / "Contents/MacOS/VelnorQuenthInstaller").string()};
    command.insert(command.end(), switches.begin(), switches.end());
    return quenth::testpeers::RunProgram(command, 60s);
  }
  InstallerFixture f;
  FakeProgram launchctl{f.dir_.Path() / "bin" / "launchctl"};
};

TEST_F(InstallerProgramTest, SilentInstallRunsToTheEnd) {
  auto r = run({"-silentlaunch", "YES"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(fs::exists(f.systemInstall() / "Velnor Quenth.app/Contents/Info.plist"));
  EXPECT_EQ(launchctl.Runs(), (std::vector<Args>{{"load", f.agent().string()}}));
  EXPECT_EQ(f.runsOf(f.systemInstall() / AppDelegate::kAppBundle), (std::vector<Args>{{"-donotlaunch", "YES"}}));
}

TEST_F(InstallerProgramTest, ExitStatusSaysWhetherItInstalled) {
  const fs::path payload = f.payload();
  fs::rename(payload, f.dir_.Path() / "payload");
  auto r = run({});
  EXPECT_EQ(r.exit_code, AppDelegate::kExitNotInstalled) << r.Describe();
  EXPECT_EQ(r.errors, "VelnorQuenthInstaller: no payload to install: " + payload.string() +
                          " is not a folder (packaging puts the applications there)\n")
      << r.Describe();
  EXPECT_EQ(r.output, "status: Installing Velnor Quenth...\nprogress: 20\nerror: The installation failed.\nbutton: Close\n");
  fs::rename(f.dir_.Path() / "payload", payload);
  plantUncopyable(payload / "Velnor Quenth Orvane.app/Contents/stuck");
  const auto before = snapshot(f.root());
  r = run({});
  EXPECT_EQ(r.exit_code, AppDelegate::kExitNotInstalled) << r.Describe();
  EXPECT_NE(r.output.find("error: The installation failed."), std::string::npos) << r.Describe();
  EXPECT_EQ(snapshot(f.root()), before);
  EXPECT_FALSE(fs::exists(f.agent()));
  fs::remove_all(payload / "Velnor Quenth Orvane.app/Contents/stuck");
  r = run({});
  EXPECT_EQ(r.exit_code, AppDelegate::kExitInstalled) << r.Describe();
  EXPECT_NE(r.output.find("status: Velnor Quenth is installed."), std::string::npos) << r.Describe();
}

TEST_F(InstallerProgramTest, WrongOptionsAreToldAndNothingIsInstalled) {
  const std::string usage =
      "usage: VelnorQuenthInstaller [-silentlaunch YES | -updatelaunch YES [-quenthprotolink LINK]]\n\n";
  struct Case {
    std::vector<std::string> switches;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"-silent", "YES"}, "unknown option -silent"},
      {{"YES"}, "unknown option YES"},
      {{"-silentlaunch"}, "-silentlaunch needs a value"},
      {{"-updatelaunch", "YES", "-quenthprotolink"}, "-quenthprotolink needs a value"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.switches);
    EXPECT_EQ(r.exit_code, AppDelegate::kExitUsage) << r.Describe();
    EXPECT_EQ(r.errors.find("VelnorQuenthInstaller: " + c.error + "\n" + usage), 0u) << r.Describe();
    EXPECT_EQ(r.output, "") << r.Describe();
  }
  EXPECT_FALSE(fs::exists(f.root() / "Applications"));
  EXPECT_TRUE(launchctl.Runs().empty());
}

// Started by the application's update download from the private folder it unpacked into.
TEST_F(InstallerProgramTest, UpdateDeletesTheFolderItWasUnpackedInto) {
  // From any other folder the installer leaves its bundle alone.
  auto r = run({"-updatelaunch", "YES"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(fs::exists(f.payload()));
  const fs::path update = f.dir_.Path() / "VelnorQuenthUpdate-Ab12Cd";
  fs::create_directories(update);
  fs::rename(f.bundle(), update / "VelnorQuenthInstaller.app");
  const fs::path installer = update / "VelnorQuenthInstaller.app/Contents/MacOS/VelnorQuenthInstaller";
  r = quenth::testpeers::RunProgram(
      {"/usr/bin/env", "-u", "XDG_CACHE_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME", "HOME=" + f.home().string(),
       "QUENTH_INSTALL_ROOT=" + f.root().string(),
       "PATH=" + (f.dir_.Path() / "bin").string() + ":/usr/bin:/bin", installer.string(), "-updatelaunch", "YES"},
      60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(fs::exists(f.systemInstall() / "Velnor Quenth.app/Contents/Info.plist"));
  EXPECT_FALSE(fs::exists(update));
}

// The installer as the build leaves it, with the built application as its payload, run into a
// scratch root with a home of its own and no display, no session bus and no XDG folders given.
class InstallerFromTheBuild : public ::testing::Test {
 protected:
  InstallerFromTheBuild() {
    fs::create_directories(root);
    fs::create_directories(home);
  }
  quenth::testpeers::ProgramResult install(const std::vector<std::string>& switches) {
    std::vector<std::string> command{"/usr/bin/env", "-u", "XDG_CACHE_HOME", "-u", "XDG_CONFIG_HOME", "-u",
                                     "XDG_DATA_HOME", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                     "DBUS_SESSION_BUS_ADDRESS", "-u", NSURLCredentialStorage::kChosenVariable,
                                     "HOME=" + home.string(), "QUENTH_INSTALL_ROOT=" + root.string(),
                                     "PATH=" + (dir.Path() / "bin").string() + ":/usr/bin:/bin", INSTALLER_EXECUTABLE};
    command.insert(command.end(), switches.begin(), switches.end());
    return quenth::testpeers::RunProgram(command, 120s);
  }
  quenth::testpeers::TempDirectory dir{"installer-build"};
  const fs::path root = dir.Path() / "root";
  const fs::path home = dir.Path() / "home";
  FakeProgram launchctl{dir.Path() / "bin" / "launchctl"};
};

// What the README's command does.
TEST_F(InstallerFromTheBuild, InstallsTheBuiltApplicationAndItsDetector) {
  // Without a display the set-up run of the application loads its start page and ends.
  const auto r = install({});
  ASSERT_EQ(r.exit_code, AppDelegate::kExitInstalled) << r.Describe();
  EXPECT_NE(r.output.find("status: Velnor Quenth is installed."), std::string::npos) << r.Describe();
  const fs::path installed = root / "Applications/Velnor Quenth";
  EXPECT_TRUE(fs::is_regular_file(installed / "Velnor Quenth.app/Contents/MacOS/cefquenth"));
  EXPECT_TRUE(fs::is_regular_file(root / "Applications" / kDetector));
  EXPECT_TRUE(fs::is_directory(installed / AppDelegate::kLegacyBundle));
  const fs::path agent = root / home.relative_path() / ".local/share/LaunchAgents/com.velnor.quenthDetector.plist";
  // The scratch installation leaves the real home's agents alone (the set-up runs keep their logs there).
  EXPECT_FALSE(fs::exists(home / ".local/share/LaunchAgents"));
  EXPECT_FALSE(fs::exists(root / home.relative_path() / "Library"));
  auto list = plist::PropertyList::readFile(agent);
  ASSERT_TRUE(list) << agent;
  EXPECT_EQ(list->find("ProgramArguments")->items()[0].stringValue(), (root / "Applications" / kDetector).string());
  EXPECT_EQ(launchctl.Runs(), (std::vector<Args>{{"load", agent.string()}}));
}

// A silent installation says nothing on standard error, nor do the set-up runs it starts (the
// application would say where its keychain lies).
TEST_F(InstallerFromTheBuild, ASilentRunSaysNothing) {
  const auto r = install({"-silentlaunch", "YES"});
  ASSERT_EQ(r.exit_code, AppDelegate::kExitInstalled) << r.Describe();
  EXPECT_TRUE(fs::is_regular_file(root / "Applications/Velnor Quenth/Velnor Quenth.app/Contents/MacOS/cefquenth"));
  EXPECT_EQ(r.errors.find("keychain"), std::string::npos) << r.Describe();
}

}  // namespace

// The installer's own program ships stripped too, its debug sections kept beside its bundle.
TEST(InstallerProgram, IsStrippedAndItsDebugSectionsKeptApart) {
  auto sections = [](const fs::path& file) {
    const auto r = quenth::testpeers::RunProgram({"/usr/bin/readelf", "-S", "--wide", file.string()}, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.output;
  };
  const std::string shipped = sections(INSTALLER_EXECUTABLE);
  EXPECT_EQ(shipped.find(".debug_"), std::string::npos) << shipped;
  EXPECT_EQ(shipped.find(".symtab"), std::string::npos) << shipped;
  EXPECT_NE(shipped.find(".gnu_debuglink"), std::string::npos) << shipped;
  EXPECT_NE(sections(INSTALLER_KEPT_DEBUG).find(".debug_line"), std::string::npos);
}

#ifdef INSTALLER_BUILT_PAYLOAD
// The build's payload ships its programs stripped, each with a debug link to its debug sections,
// which stay beside the installer's bundle.
TEST(InstallerPayload, ProgramsAreStrippedAndTheirDebugSectionsKeptApart) {
  const fs::path payload = INSTALLER_BUILT_PAYLOAD;
  const fs::path debug = INSTALLER_BUILT_DEBUG;
  auto sections = [](const fs::path& file) {
    const auto r = quenth::testpeers::RunProgram({"/usr/bin/readelf", "-S", "--wide", file.string()}, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.output;
  };
  for (const char* program : {"Velnor Quenth.app/Contents/MacOS/cefquenth",
                              "Velnor Quenth.app/Contents/Resources/Daemon/Velnor Quenth Detector.app/Contents/MacOS/"
                              "Velnor Quenth Detector"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::exists(payload / program));
    const std::string shipped = sections(payload / program);
    EXPECT_EQ(shipped.find(".debug_"), std::string::npos) << shipped;
    EXPECT_EQ(shipped.find(".symtab"), std::string::npos) << shipped;
    EXPECT_NE(shipped.find(".gnu_debuglink"), std::string::npos) << shipped;
    const fs::path kept = debug / (std::string(program) + ".debug");
    ASSERT_TRUE(fs::exists(kept)) << kept;
    EXPECT_NE(sections(kept).find(".debug_line"), std::string::npos);
  }
}
#endif
