#include "filewait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace quenth::testpeers {

namespace {

bool FileHolds(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  return content.find(text) != std::string::npos;
}

}  // namespace

bool WaitForFileText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return FileHolds(file, text);
  // The watch is made before the first look, so a write between the two still wakes us.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const bool watched = inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) >= 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool found = FileHolds(file, text);
  while (!found && watched) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    alignas(inotify_event) char buffer[4096];
    while (read(watch, buffer, sizeof(buffer)) > 0) {
    }
    found = FileHolds(file, text);
  }
  if (!found) found = FileHolds(file, text);  // one last look at the deadline
  close(watch);
  return found;
}

}  // namespace quenth::testpeers
