// Small programs that record the arguments they were started with, one a line, into a file.
#pragma once

#include "testpeers/waitfor.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

inline void writeRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& record) {
  std::filesystem::create_directories(program.parent_path());
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".part'\n"
        << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The recorded arguments once the program has run, or none after the time-out.
inline std::optional<std::vector<std::string>> recordedArguments(const std::filesystem::path& record,
                                                                 std::chrono::milliseconds timeout) {
  // The program moves the finished record into place, so it appears whole.
  if (!quenth::testpeers::PollUntil([&] { return std::filesystem::exists(record); }, timeout)) return std::nullopt;
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
