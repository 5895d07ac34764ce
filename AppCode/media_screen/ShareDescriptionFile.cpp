#include "media_screen/ShareDescriptionFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kFileName = "vqss.json";
}  // namespace

std::filesystem::path ShareDescriptionPath() {
  std::filesystem::path home;
  if (const char* variable = std::getenv("HOME"); variable && *variable) {
    home = variable;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  return home.empty() ? home : home / kFileName;
}

void WriteShareDescription(const std::string& json) {
  const auto path = ShareDescriptionPath();
  if (path.empty()) return;
  const std::filesystem::path temporary = path.string() + ".tmp";
  unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  size_t written = 0;
  while (written < json.size()) {
    const ssize_t n = ::write(fd, json.data() + written, json.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == json.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

void RemoveShareDescription() {
  const auto path = ShareDescriptionPath();
  std::error_code error;
  if (!path.empty()) std::filesystem::remove(path, error);
}
