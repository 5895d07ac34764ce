#pragma once
// Low-level process helpers shared by ServerProcess, RunProgram and the other fixtures that start
// programs.
//
// SpawnProcess starts arguments[0] (a full path), never through a shell, in `folder`, in a process
// group of its own, with default signal handling, stdin from `input` (or /dev/null when empty)
// and stdout/stderr appended to the given files, with `environment` ("NAME=value" entries; empty:
// this process's environment). The program lives no longer than the thread that started it:
// when that thread or the whole test process ends (a crash, a time-out kill), the program gets
// SIGTERM, so no server outlives its test. Returns the pid once the program runs, or -1 with
// `error` set.
//
// HasExited tells whether the process has ended without reaping it, so that its pid (and
// process group id) stay ours while the caller still signals them. ReapProcessGroup ends what
// is left of the group with SIGKILL and reaps the leader; it returns the wait status.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quenth::testpeers {

pid_t SpawnProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::filesystem::path& errors, std::string* error,
                   const std::vector<std::string>& environment = {});

bool HasExited(pid_t pid);

// Polls HasExited until the time-out; true when the process ended.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout);

int ReapProcessGroup(pid_t pid);

}  // namespace quenth::testpeers
