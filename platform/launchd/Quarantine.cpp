#include "launchd/Quarantine.h"

#include <sys/xattr.h>

#include <atomic>
#include <system_error>

namespace launchd {

namespace {
std::atomic<Quarantine*> g_testQuarantine{nullptr};

void removeFrom(const std::filesystem::path& path) {
  // Absent marks (ENODATA) and file systems without user attributes are both fine.
  ::lremovexattr(path.c_str(), Quarantine::kAttribute);
}
}  // namespace

Quarantine& Quarantine::shared() {
  static Quarantine real;
  Quarantine* test = g_testQuarantine.load();
  return test != nullptr ? *test : real;
}

void Quarantine::setSharedForTesting(Quarantine* quarantine) { g_testQuarantine = quarantine; }

bool Quarantine::removeRecursively(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  removeFrom(path);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return true;
  // Directory links are listed but not entered.
  for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    removeFrom(it->path());
  }
  return true;
}

}  // namespace launchd
