// Running a program to its end and reading its standard output, as a task with a pipe does on a
// Mac. Always an argument vector (no shell), in a process group of its own so that a time-out ends
// whatever the program started, with standard input from /dev/null and standard error discarded.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace nstask {

struct TaskRequest {
  // arguments[0] is a path, or a name looked up on PATH.
  std::vector<std::string> arguments;
  // Empty: the caller's folder.
  std::filesystem::path currentDirectory{};
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Output beyond this is read and dropped.
  std::size_t maxOutputBytes = 64 * 1024;
};

struct TaskResult {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // -1 unless the program exited normally
  std::string output;
};

class NSTask {
 public:
  static TaskResult run(const TaskRequest& request);
};

}  // namespace nstask
