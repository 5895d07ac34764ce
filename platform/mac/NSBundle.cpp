#include "mac/NSBundle.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::mutex g_overrideMutex;
std::string g_executableOverride;

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

NSBundle& NSBundle::mainBundle() {
  static NSBundle bundle;
  return bundle;
}

void NSBundle::overrideExecutablePathForTesting(const std::string& path) {
  std::lock_guard lock(g_overrideMutex);
  g_executableOverride = path;
}

void NSBundle::setExecutablePath(const std::string& path) { overrideExecutablePathForTesting(path); }

std::string NSBundle::executablePath() const {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_executableOverride.empty()) return g_executableOverride;
  }
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string NSBundle::bundlePath() const {
  fs::path exe(executablePath());
  fs::path dir = exe.parent_path();
  // .../<name>.app/Contents/MacOS/<exe>
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents" &&
      endsWith(dir.parent_path().parent_path().filename().string(), ".app")) {
    return dir.parent_path().parent_path().string();
  }
  return dir.string();
}

std::string NSBundle::resourcePath() const {
  return (fs::path(bundlePath()) / "Contents" / "Resources").string();
}

std::optional<std::string> NSBundle::pathForResource(const std::string& name, const std::string& type) const {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  std::string fileName = type.empty() ? name : name + "." + type;
  fs::path candidate = fs::path(resourcePath()) / fileName;
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate.string();
}
