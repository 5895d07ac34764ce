#include "mac/NSUserDefaults.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {
// Stored files larger than this are not ours; they are ignored rather than parsed.
constexpr std::uintmax_t kMaxStoredBytes = 1 << 20;

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
  static NSUserDefaults defaults;
  return defaults;
}

std::string NSUserDefaults::storagePath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "/tmp") / ".config";
  }
  return (base / "quenth" / "userdefaults.json").string();
}

void NSUserDefaults::registerArgumentDomain(int argc, const char* const* argv) {
  std::lock_guard lock(mutex_);
  for (int i = 1; i + 1 < argc; ++i) {
    std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    arguments_[arg.substr(1)] = argv[i + 1] != nullptr ? argv[i + 1] : "";
    ++i;
  }
}

void NSUserDefaults::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  persistent_.clear();
  std::error_code ec;
  fs::path path(storagePath());
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxStoredBytes) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  try {
    pt::ptree tree;
    pt::read_json(in, tree);
    for (const auto& [key, child] : tree) {
      if (child.empty()) persistent_[key] = child.data();
    }
  } catch (const std::exception&) {
    persistent_.clear();  // a damaged file holds no defaults
  }
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
  loadLocked();
  if (auto it = persistent_.find(key); it != persistent_.end()) return it->second;
  return std::nullopt;
}

void NSUserDefaults::setObject(const std::string& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  persistent_[key] = value;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  persistent_.erase(key);
}

bool NSUserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  loadLocked();
  fs::path path(storagePath());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  ::chmod(path.parent_path().c_str(), 0700);
  pt::ptree tree;
  for (const auto& [key, value] : persistent_) tree.put_child(pt::ptree::path_type(key, '\0'), pt::ptree(value));
  std::ostringstream out;
  pt::write_json(out, tree);
  // Write a private temporary file and move it over the old one, so a crash never leaves half a file.
  std::string tmp = path.string() + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, out.str()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void NSUserDefaults::resetForTesting() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  arguments_.clear();
  persistent_.clear();
}
