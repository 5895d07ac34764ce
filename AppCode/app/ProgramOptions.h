// The browser process's command line: its own switches and those it gives the engine itself (a
// relaunch passes them on), read by the programs' shared parser. Single-dash arguments (`-Key
// value`, the user defaults' argument domain, and the launch link) and plain arguments are the
// program's words, left alone.
#pragma once

#include "commandline/CommandLine.h"

#include <string>
#include <vector>

class CProgramOptions {
 public:
  static quenth::CommandLine commandLine();
  // The arguments as the engine and the user defaults read them: each option in its
  // "--name=value" form, then the words, after the program's name.
  static std::vector<std::string> canonical(const quenth::CommandLine& line, const std::string& program);
};
