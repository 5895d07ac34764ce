#include "audiodevices/PulseRuntimeFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr const char* kRuntimeLinkSuffix = "-runtime";

struct TWatch {
  pid_t process = 0;
  fs::path pulseConfig;
  std::set<std::string> linksBefore;
  // The folders down to pulseConfig that did not exist yet, the deepest last.
  std::vector<fs::path> missingFolders;
};

std::mutex g_mutex;
TWatch* g_watch = nullptr;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Where libpulse keeps its runtime link: pulse/ in $XDG_CONFIG_HOME, else in ~/.config.
fs::path pulseConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return fs::path(config) / "pulse";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return fs::path(home) / ".config" / "pulse";
}

std::set<std::string> runtimeLinks(const fs::path& folder) {
  std::set<std::string> links;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(kRuntimeLinkSuffix) && it->is_symlink(ec)) links.insert(name);
  }
  return links;
}

void removeAtExit() { CPulseRuntimeFolder::removeWhatWasMade(); }
}  // namespace

void CPulseRuntimeFolder::watchFromHere() {
  std::lock_guard lock(g_mutex);
  if (g_watch != nullptr || isSet("XDG_RUNTIME_DIR") || isSet("PULSE_RUNTIME_PATH")) return;
  const fs::path config = pulseConfigFolder();
  if (config.empty()) return;
  auto* watch = new TWatch{::getpid(), config, runtimeLinks(config), {}};
  std::error_code ec;
  for (fs::path folder = config; !folder.empty() && !fs::exists(fs::symlink_status(folder, ec)); folder = folder.parent_path()) {
    watch->missingFolders.insert(watch->missingFolders.begin(), folder);
    if (folder == folder.parent_path()) break;
  }
  g_watch = watch;
  std::atexit(removeAtExit);
}

void CPulseRuntimeFolder::removeWhatWasMade() {
  std::lock_guard lock(g_mutex);
  if (g_watch == nullptr || g_watch->process != ::getpid()) return;
  std::error_code ec;
  for (const std::string& name : runtimeLinks(g_watch->pulseConfig)) {
    if (g_watch->linksBefore.contains(name)) continue;
    const fs::path link = g_watch->pulseConfig / name;
    const fs::path folder = fs::read_symlink(link, ec);
    // Only an empty folder of libpulse's own: anything in it may belong to a server.
    if (ec || !fs::is_directory(fs::symlink_status(folder, ec)) || !fs::is_empty(folder, ec) ||
        !folder.filename().string().starts_with("pulse-")) {
      continue;
    }
    fs::remove(folder, ec);
    fs::remove(link, ec);
  }
  for (auto folder = g_watch->missingFolders.rbegin(); folder != g_watch->missingFolders.rend(); ++folder) {
    if (fs::is_empty(*folder, ec)) fs::remove(*folder, ec);
  }
  delete g_watch;
  g_watch = nullptr;
}
