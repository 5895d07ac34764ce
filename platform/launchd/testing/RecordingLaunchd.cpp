#include "launchd/testing/RecordingLaunchd.h"

#include <system_error>

namespace launchd {

bool RecordingLaunchctl::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  return result;
}

bool RecordingLaunchctl::load(const std::filesystem::path& propertyList) {
  return record("load " + propertyList.string());
}

bool RecordingLaunchctl::unload(const std::filesystem::path& propertyList) {
  return record("unload " + propertyList.string());
}

bool RecordingLaunchctl::copyWithAdministratorRights(const std::filesystem::path& source,
                                                     const std::filesystem::path& folder) {
  if (copyForReal) {
    std::error_code ec;
    std::filesystem::copy_file(source, folder / source.filename(), std::filesystem::copy_options::overwrite_existing,
                               ec);
  }
  return record("admin-copy " + source.string() + " " + folder.string());
}

std::vector<std::string> RecordingLaunchctl::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool RecordingQuarantine::removeRecursively(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  paths_.push_back(path.string());
  return true;
}

std::vector<std::string> RecordingQuarantine::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

}  // namespace launchd
