#include "testpeers/runprogram.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

namespace quenth::testpeers {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ProgramResult::Describe() const {
  std::ostringstream out;
  out << command;
  if (!started) {
    out << ": not started";
  } else if (timed_out) {
    out << ": timed out";
  } else if (signal != 0) {
    out << ": ended by signal " << signal;
  } else {
    out << ": exit code " << exit_code;
  }
  if (!output.empty()) out << "\n--- stdout ---\n" << output;
  if (!errors.empty()) out << "\n--- stderr ---\n" << errors;
  return out.str();
}

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, std::string_view input) {
  ProgramResult result;
  for (const auto& argument : arguments) {
    if (!result.command.empty()) result.command += ' ';
    result.command += argument;
  }
  TempDirectory folder("run");
  std::filesystem::path inputFile;
  if (!input.empty()) {
    inputFile = folder.Path() / "stdin";
    std::ofstream(inputFile, std::ios::binary) << input;
  }
  const auto outputFile = folder.Path() / "stdout";
  const auto errorsFile = folder.Path() / "stderr";
  std::string error;
  const pid_t pid =
      SpawnProcess(arguments, folder.Path(), inputFile, outputFile, errorsFile, &error);
  if (pid < 0) {
    result.errors = error;
    return result;
  }
  result.started = true;
  if (!WaitForExit(pid, timeout)) {
    result.timed_out = true;
    ::kill(-pid, SIGKILL);
    WaitForExit(pid, std::chrono::seconds(5));
  }
  const int status = ReapProcessGroup(pid);
  if (!result.timed_out) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.output = ReadAll(outputFile);
  result.errors = ReadAll(errorsFile);
  return result;
}

}  // namespace quenth::testpeers
