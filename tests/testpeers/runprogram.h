#pragma once
// RunProgram: runs a command-line tool (openssl, curl, ffmpeg, ...) to its end with a time-out,
// from an argument vector (never a shell), in a temporary folder, and returns what it printed.
// A program still running at the time-out is killed and reported as timed out.
//
//   ProgramResult r = RunProgram({"/usr/bin/curl", "-sS", url}, 10s);
//   EXPECT_EQ(r.exit_code, 0) << r.Describe();

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quenth::testpeers {

struct ProgramResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 unless the program exited normally
  int signal = 0;      // the signal that ended it, if one did
  std::string output;  // stdout
  std::string errors;  // stderr, or why it did not start
  // The command, how it ended and its output, for assertion messages.
  std::string Describe() const;
  std::string command;
};

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, std::string_view input = {});

}  // namespace quenth::testpeers
