// Programs the fixtures start: they end with the process that started them, however it ends,
// and a program that cannot start says why.
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace quenth::testpeers {
namespace {

// Polls the pidfd of a process that is not our child: readable once it has ended.
bool EndsWithin(int pidfd, int milliseconds) {
  pollfd watch{pidfd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&watch, 1, milliseconds)) < 0 && errno == EINTR) {
  }
  return ready == 1;
}

// A stand-in test process starts a long sleep, reports its pid and is then killed the way a
// crash or a time-out kill ends a test: the sleep must end too, though nobody stops it.
TEST(SpawnProcessTest, AProgramEndsWithTheProcessThatStartedIt) {
  TempDirectory folder("spawn");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    std::string error;
    const pid_t sleeper = SpawnProcess({"/bin/sleep", "600"}, folder.Path(), {}, folder.Path() / "out",
                                       folder.Path() / "err", &error);
    [[maybe_unused]] const auto written = ::write(report[1], &sleeper, sizeof sleeper);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t sleeper = -1;
  ASSERT_EQ(::read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ::close(report[0]);
  ASSERT_GT(sleeper, 0);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, sleeper, 0));
  ASSERT_GE(pidfd, 0) << std::strerror(errno);
  EXPECT_FALSE(EndsWithin(pidfd, 0)) << "the sleep ended before its starter";

  ::kill(starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  const bool ended = EndsWithin(pidfd, 60000);
  if (!ended) ::kill(sleeper, SIGKILL);
  ::close(pidfd);
  EXPECT_TRUE(ended) << "the sleep outlived the process that started it";
}

TEST(SpawnProcessTest, AProgramThatCannotStartSaysWhy) {
  TempDirectory folder("spawn");
  struct Case {
    std::string program;
    std::filesystem::path folder;
    std::string expected;
  } cases[] = {
      {"/nonexistent/program", folder.Path(), "is not installed"},
      {"/bin/true", folder.Path() / "missing", "/bin/true: cannot enter its folder: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(SpawnProcess({c.program}, c.folder, {}, folder.Path() / "out", folder.Path() / "err", &error), -1);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(SpawnProcessTest, TheGivenEnvironmentIsTheProgramsOnly) {
  TempDirectory folder("spawn");
  std::string error;
  const pid_t pid = SpawnProcess({"/usr/bin/env"}, folder.Path(), {}, folder.Path() / "out", folder.Path() / "err",
                                 &error, {"ONLY=this"});
  ASSERT_GT(pid, 0) << error;
  ASSERT_TRUE(WaitForExit(pid, std::chrono::seconds(60)));
  const int status = ReapProcessGroup(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream out(folder.Path() / "out");
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ONLY=this\n");
}

}  // namespace
}  // namespace quenth::testpeers
