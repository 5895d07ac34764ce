// The browser process's command line as the user gives it: --help, and the refusal of a switch
// the program does not know. Single-dash arguments (`-Key value`, the user defaults' argument
// domain, and the launch link) and plain arguments are not switches and are left alone.
#pragma once

#include <string>
#include <vector>

class CProgramOptions {
 public:
  enum class TVerdict { kRun, kHelp, kRefused };

  // `error` names the argument that is refused.
  static TVerdict check(const std::vector<std::string>& arguments, std::string& error);
  static std::string usage();
};
