#include "app_update/UpdateArchive.h"

#include "mac/NSWorkspace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

enum class Measure { kFits, kTooLarge, kFailed };

// Streams every entry through `unzip -p` and counts the bytes, stopping the run as soon as they
// exceed `maxBytes`. Nothing is written to disk.
Measure measureContents(const fs::path& archive, std::uintmax_t maxBytes, std::chrono::seconds timeout) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Measure::kFailed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "unzip", quiet = "-qq", pipe = "-p", path = archive.string();
  char* argv[] = {program.data(), quiet.data(), pipe.data(), path.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return Measure::kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::uintmax_t total = 0;
  bool tooLarge = false, timedOut = false;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled <= 0) continue;
    const ssize_t got = ::read(pipeFds[0], chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::uintmax_t>(got);
    if (total > maxBytes) {
      tooLarge = true;
      break;
    }
  }
  ::close(pipeFds[0]);
  if (tooLarge || timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (tooLarge) return Measure::kTooLarge;
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Measure::kFailed;
  return Measure::kFits;
}

bool holdsLinks(const fs::path& folder) {
  std::error_code ec;
  // The iterator does not descend into linked folders.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) return true;
  }
  return static_cast<bool>(ec);
}

// Empties the folder but for the archive.
void removeUnpacked(const fs::path& folder, const fs::path& archive) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path() != archive) fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

CUpdateArchive::Outcome CUpdateArchive::unpack(const fs::path& archive, const fs::path& folder, std::uintmax_t maxBytes,
                                               int& unzipStatus) {
  unzipStatus = -1;
  const std::chrono::seconds timeout(kUnpackTimeoutSeconds);
  switch (measureContents(archive, maxBytes, timeout)) {
    case Measure::kTooLarge:
      return Outcome::kTooLarge;
    case Measure::kFailed:
      return Outcome::kFailed;
    case Measure::kFits:
      break;
  }
  // unzip makes the links of an archive after all its files, so no file was written through one;
  // an archive with links is refused before anything reads or starts what it unpacked.
  auto status = NSWorkspace::runAndWait({"unzip", "-o", "-qq", archive.string(), "-d", folder.string()},
                                        kUnpackTimeoutSeconds);
  if (status) unzipStatus = *status;
  if (holdsLinks(folder)) {
    removeUnpacked(folder, archive);
    return Outcome::kHoldsLinks;
  }
  return status && *status == 0 ? Outcome::kUnpacked : Outcome::kFailed;
}
