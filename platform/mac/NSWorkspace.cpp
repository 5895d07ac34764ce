#include "mac/NSWorkspace.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {
std::atomic<NSWorkspace*> g_testWorkspace{nullptr};

std::optional<std::string> bundleExecutable(const fs::path& bundle) {
  std::error_code ec;
  fs::path macos = bundle / "Contents" / "MacOS";
  // Prefer the executable named after the bundle, then any executable file.
  fs::path named = macos / bundle.stem();
  if (fs::is_regular_file(named, ec) && ::access(named.c_str(), X_OK) == 0) return named.string();
  for (const auto& entry : fs::directory_iterator(macos, ec)) {
    if (entry.is_regular_file(ec) && ::access(entry.path().c_str(), X_OK) == 0) return entry.path().string();
  }
  return std::nullopt;
}
// Starts argv[0] (looked up on PATH when it has no slash) with the arguments; no shell.
std::optional<pid_t> startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ)
               : posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::nullopt;
  return pid;
}
}  // namespace

NSWorkspace& NSWorkspace::sharedWorkspace() {
  static NSWorkspace real;
  NSWorkspace* test = g_testWorkspace.load();
  return test != nullptr ? *test : real;
}

void NSWorkspace::setSharedWorkspaceForTesting(NSWorkspace* workspace) { g_testWorkspace = workspace; }

std::optional<pid_t> NSWorkspace::spawn(const std::vector<std::string>& argv) {
  auto pid = startProcess(argv);
  if (!pid) return std::nullopt;
  // The started program outlives nothing of ours; reap it so it leaves no zombie behind.
  std::thread([pid = *pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

bool NSWorkspace::openURL(const std::string& url) {
  if (url.empty()) return false;
  return spawn({"xdg-open", url}).has_value();
}

std::optional<pid_t> NSWorkspace::launchApplicationAtPath(const std::string& path,
                                                          const std::vector<std::string>& arguments) {
  std::error_code ec;
  fs::path target(path);
  std::optional<std::string> exe;
  if (fs::is_directory(target, ec)) {
    exe = bundleExecutable(target);
  } else if (fs::is_regular_file(target, ec) && ::access(target.c_str(), X_OK) == 0) {
    exe = target.string();
  }
  if (!exe) return std::nullopt;
  std::vector<std::string> argv{*exe};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return spawn(argv);
}

std::optional<std::string> NSWorkspace::executableOfBundle(const std::string& bundlePath) {
  return bundleExecutable(fs::path(bundlePath));
}

std::optional<int> NSWorkspace::runAndWait(const std::vector<std::string>& argv, int timeoutSeconds) {
  auto started = startProcess(argv);
  if (!started) return std::nullopt;
  const pid_t pid = *started;
  for (int waited = 0; waited <= timeoutSeconds * 100; ++waited) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (done < 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}
