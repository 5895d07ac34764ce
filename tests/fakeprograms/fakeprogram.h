#pragma once
// FakeProgram: an executable shell script at a path a test chooses that records the arguments of
// every run in "<path>.args" and then prints a scripted answer, exits with a scripted status, or
// stays alive until it is killed (a client that is "running").
//
//   FakeProgram launchctl(dir / "bin" / "launchctl");
//   ... run the code under test with dir/bin first on PATH ...
//   EXPECT_EQ(launchctl.Runs(), (std::vector<Args>{{"unload", plist}}));

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quenth::fakeprograms {

using Args = std::vector<std::string>;

struct FakeBehaviour {
  std::string output{};     // printed on standard output
  int exit_status = 0;
  bool stay_running = false;  // sleeps until killed after recording
};

class FakeProgram {
 public:
  explicit FakeProgram(std::filesystem::path path, FakeBehaviour behaviour = {});
  // The record of a fake that is already there (copied elsewhere, say), without rewriting it.
  static FakeProgram FromExisting(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }
  // The arguments of each run so far, in order (argv[0] left out).
  std::vector<Args> Runs() const;
  // Waits until at least `count` runs are recorded; the runs seen by then.
  std::vector<Args> WaitForRuns(std::size_t count, std::chrono::milliseconds timeout) const;
  // Pids of the runs that stay running (recorded by each run in "<path>.pids").
  std::vector<pid_t> Pids() const;

 private:
  FakeProgram() = default;
  std::filesystem::path path_;
};

}  // namespace quenth::fakeprograms
