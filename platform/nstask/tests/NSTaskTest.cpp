#include "nstask/NSTask.h"

#include <gtest/gtest.h>

#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
using nstask::NSTask;
using nstask::TaskRequest;

TEST(NSTaskTest, ArgumentsReachTheProgramUntouchedInItsFolder) {
  quenth::testpeers::TempDirectory dir("nstask");
  auto r = NSTask::run({.arguments = {"/bin/sh", "-c", "pwd; printf '[%s]' \"$@\"", "sh", "$(id) `x` 'q'", ""},
                        .currentDirectory = dir.Path()});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, dir.Path().string() + "\n[$(id) `x` 'q'][]");
}

TEST(NSTaskTest, OutputIsCutAndStatusKept) {
  auto r = NSTask::run({.arguments = {"/bin/sh", "-c", "head -c 5000 /dev/zero | tr '\\0' a; exit 7"},
                        .maxOutputBytes = 1024});
  EXPECT_EQ(r.output, std::string(1024, 'a'));
  EXPECT_EQ(r.exitStatus, 7);
}

TEST(NSTaskTest, TimeOutEndsTheProgramAndWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  auto r = NSTask::run({.arguments = {"/bin/sh", "-c", "sleep 30 & sleep 30; echo late"}, .timeout = 300ms});
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitStatus, -1);
  EXPECT_EQ(r.output, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(NSTaskTest, MissingProgramDoesNotStart) {
  EXPECT_FALSE(NSTask::run({.arguments = {"/nonexistent/tool"}}).started);
  EXPECT_FALSE(NSTask::run({.arguments = {"no-such-tool-anywhere"}}).started);
  EXPECT_FALSE(NSTask::run({}).started);
}

}  // namespace
