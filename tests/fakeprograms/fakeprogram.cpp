#include "fakeprograms/fakeprogram.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testpeers/waitfor.h"

namespace quenth::fakeprograms {

namespace {

// Single quotes for the shell script text; the test chooses the values, but keep them literal.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

FakeProgram::FakeProgram(std::filesystem::path path, FakeBehaviour behaviour) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  std::ofstream script(path_, std::ios::trunc);
  // Each run appends its argument count and its arguments, each ended by a NUL byte.
  script << "#!/bin/sh\n"
         << "{ printf '%s\\0' \"$#\"; [ $# -gt 0 ] && printf '%s\\0' \"$@\"; } >> \"$0.args\"\n";
  if (behaviour.stay_running) {
    script << "echo $$ >> \"$0.pids\"\n"
           << "trap 'exit 0' TERM\n"
           << "while :; do sleep 1; done\n";
  }
  if (!behaviour.output.empty()) script << "printf '%s' " << shellQuoted(behaviour.output) << "\n";
  script << "exit " << behaviour.exit_status << "\n";
  script.close();
  if (!script || ::chmod(path_.c_str(), 0755) != 0) throw std::runtime_error("cannot write " + path_.string());
}

FakeProgram FakeProgram::FromExisting(std::filesystem::path path) {
  FakeProgram program;
  program.path_ = std::move(path);
  return program;
}

std::vector<Args> FakeProgram::Runs() const {
  const std::string bytes = readAll(path_.string() + ".args");
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(bytes.substr(start, end - start));
  }
  std::vector<Args> runs;
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t count = std::stoul(fields[i++]);
    if (i + count > fields.size()) break;  // a run still writing
    runs.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i),
                      fields.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
  }
  return runs;
}

std::vector<Args> FakeProgram::WaitForRuns(std::size_t count, std::chrono::milliseconds timeout) const {
  return quenth::testpeers::WaitForEntries([this] { return Runs(); }, count, timeout);
}

std::vector<pid_t> FakeProgram::Pids() const {
  std::ifstream in(path_.string() + ".pids");
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace quenth::fakeprograms
