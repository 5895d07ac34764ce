// The save panel program on a private Xvfb with openbox: GTK's file chooser opens in the folder
// with the proposed name, Return saves under it (the path on standard output), Escape cancels;
// without a display it asks nothing.
#include <gtest/gtest.h>

#include "appkitgtk/testing/GtkScreenProbe.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

// After gtest: X11's macros would change its names.
#include <X11/keysym.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(GtkSavePanel, TheProgramAnswersWithThePathChosen) {
  desktop::testing::CXvfbServer server{1280, 800};
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  desktop::testing::CWindowManager manager(server.displayName(), server.folder());
  ASSERT_TRUE(manager.ready(error)) << error;
  quenth::testpeers::TempDirectory folder("savepanel");
  const std::string home = server.folder().Path().string();
  const std::vector<std::string> environment{"DISPLAY=" + server.displayName(), "HOME=" + home,
                                             "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
                                             "NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "ASAN_OPTIONS=detect_leaks=0",
                                             "PATH=/usr/bin:/bin"};
  const char* saved = std::getenv("DISPLAY");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("DISPLAY", server.displayName().c_str(), 1);
  {
    appkitgtk::testing::GtkScreenProbe probe;
    const struct {
      unsigned long key;
      int status;
      std::string output;
    } cases[] = {
        {XK_Return, 0, (folder.Path() / "meeting.mov").string()},
        {XK_Escape, 1, ""},
    };
    int run = 0;
    for (const auto& c : cases) {
      const fs::path out = folder.Path() / ("out" + std::to_string(run)), err = folder.Path() / ("err" + std::to_string(run));
      ++run;
      const pid_t pid = quenth::testpeers::SpawnProcess(
          {QUENTH_SAVE_PANEL_PROGRAM, "Save the recording", folder.Path().string(), "meeting.mov"}, folder.Path(), {},
          out, err, &error, environment);
      ASSERT_GT(pid, 0) << error;
      const unsigned long window = probe.waitForWindow("Save the recording");
      ASSERT_NE(window, 0u) << read(err);
      // The chooser takes keys once its name field has the focus.
      probe.key(window, c.key);
      EXPECT_TRUE(quenth::testpeers::WaitForExit(pid, 30s)) << read(err);
      const int status = quenth::testpeers::ReapProcessGroup(pid);
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.status) << read(err);
      EXPECT_EQ(read(out), c.output);
    }
  }
  if (saved != nullptr) ::setenv("DISPLAY", before.c_str(), 1);
  else ::unsetenv("DISPLAY");

  const auto none = quenth::testpeers::RunProgram(
      {"/usr/bin/env", "-u", "DISPLAY", QUENTH_SAVE_PANEL_PROGRAM, "Save", folder.Path().string(), "x.mov"}, 60s);
  EXPECT_EQ(none.exit_code, 2) << none.Describe();
  EXPECT_EQ(none.output, "");
}
