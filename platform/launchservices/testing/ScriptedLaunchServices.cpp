#include "launchservices/testing/ScriptedLaunchServices.h"

#include <filesystem>

namespace launchservices {

namespace {
template <typename Map, typename Key>
auto lookup(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}
std::string extensionOf(const std::string& path) { return std::filesystem::path(path).extension().string(); }
}  // namespace

std::optional<std::string> ScriptedLaunchServices::fullPathForApplication(const std::string& name) {
  return lookup(applications, name);
}

std::optional<std::string> ScriptedLaunchServices::infoValue(const std::string& bundlePath, const std::string& key) {
  return lookup(info, std::make_pair(bundlePath, key));
}

std::vector<RunningApplication> ScriptedLaunchServices::runningApplications() {
  std::lock_guard lock(mutex_);
  ++runningQueries_;
  return running;
}

int ScriptedLaunchServices::runningQueries() const {
  std::lock_guard lock(mutex_);
  return runningQueries_;
}

std::optional<std::string> ScriptedLaunchServices::defaultApplicationForDocument(const std::string& documentPath) {
  return lookup(defaultHandlers, extensionOf(documentPath));
}

std::vector<std::string> ScriptedLaunchServices::applicationsForDocument(const std::string& documentPath) {
  return lookup(handlers, extensionOf(documentPath)).value_or(std::vector<std::string>{});
}

std::optional<ItemInfo> ScriptedLaunchServices::itemInfo(const std::string& path) { return lookup(items, path); }

std::optional<std::string> ScriptedLaunchServices::resource(const std::string& path, std::uint32_t type, int id) {
  return lookup(resources, std::make_tuple(path, type, id));
}

}  // namespace launchservices
