// The installer program with a display (a private Xvfb with openbox): its window shows the status
// and progress while it installs into a root of the test's own, the close button of the finished
// installation takes Return and ends the program with the installation's status; the status
// lines are written all the same.
#include "Installer/AppDelegate.h"
#include "Installer/GtkInstallerWindow.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "appkitgtk/testing/GtkScreenProbe.h"
#include "desktop/testing/XvfbServer.h"
#include "fakeprograms/fakebundle.h"
#include "fakeprograms/fakeprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

// After gtest: X11's macros would change its names.
#include <X11/keysym.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using installer::AppDelegate;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(InstallerWindow, ShowsTheInstallationAndClosesOnReturn) {
  quenth::testpeers::TempDirectory dir("installerwindow");
  const fs::path bundle = dir.Path() / "VelnorQuenthInstaller.app", resources = bundle / "Contents/Resources";
  const fs::path payload = resources / "QuenthApp", root = dir.Path() / "root", home = dir.Path() / "home";
  fs::create_directories(bundle / "Contents/MacOS");
  fs::create_directories(root);
  fs::create_directories(home);
  for (const char* name : {"Localizable.strings", "com.velnor.quenthDetector.plist"}) {
    fs::create_directories(resources);
    fs::copy_file(fs::path(INSTALLER_RESOURCES_DIR) / name, resources / name);
  }
  quenth::fakeprograms::WriteFakeBundle(payload / AppDelegate::kAppBundle, "com.velnor.test.app");
  quenth::fakeprograms::WriteFakeBundle(payload / AppDelegate::kLegacyBundle, "com.velnor.test.legacy");
  fs::copy_file(INSTALLER_EXECUTABLE, bundle / "Contents/MacOS/VelnorQuenthInstaller");
  quenth::fakeprograms::FakeProgram launchctl(dir.Path() / "bin" / "launchctl");

  desktop::testing::CXvfbServer server{1280, 800};
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  desktop::testing::CWindowManager manager(server.displayName(), server.folder());
  ASSERT_TRUE(manager.ready(error)) << error;
  const fs::path out = dir.Path() / "out", err = dir.Path() / "err";
  const pid_t pid = quenth::testpeers::SpawnProcess(
      {(bundle / "Contents/MacOS/VelnorQuenthInstaller").string()}, dir.Path(), {}, out, err, &error,
      {"DISPLAY=" + server.displayName(), "HOME=" + home.string(), "QUENTH_INSTALL_ROOT=" + root.string(),
       "XDG_CONFIG_HOME=" + (dir.Path() / "config").string(), "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
       "ASAN_OPTIONS=detect_leaks=0", "PATH=" + (dir.Path() / "bin").string() + ":/usr/bin:/bin"});
  ASSERT_GT(pid, 0) << error;

  const char* saved = std::getenv("DISPLAY");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("DISPLAY", server.displayName().c_str(), 1);
  {
    appkitgtk::testing::GtkScreenProbe probe;
    const unsigned long window = probe.waitForWindow(installer::GtkInstallerWindow::kTitle);
    ASSERT_NE(window, 0u) << read(err);
    // The finished installation waits for the participant.
    EXPECT_TRUE(appkitgtk::testing::pumpUntil([&] { return read(out).find("button: Close") != std::string::npos; }));
    EXPECT_FALSE(quenth::testpeers::HasExited(pid));
    probe.key(window, XK_Return);
    EXPECT_TRUE(quenth::testpeers::WaitForExit(pid, 30s)) << read(err);
  }
  if (saved != nullptr) ::setenv("DISPLAY", before.c_str(), 1);
  else ::unsetenv("DISPLAY");
  const int status = quenth::testpeers::ReapProcessGroup(pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), AppDelegate::kExitInstalled) << read(err);
  EXPECT_NE(read(out).find("status: Velnor Quenth is installed.\n"), std::string::npos) << read(out);
  EXPECT_TRUE(fs::exists(root / "Applications/Velnor Quenth" / AppDelegate::kAppBundle / "Contents/Info.plist"));
}
