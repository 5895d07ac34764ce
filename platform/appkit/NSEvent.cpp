#include "appkit/NSEvent.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {
std::mutex g_mutex;
NSEvent::MonitorId g_nextId = 1;
std::map<NSEvent::MonitorId, std::shared_ptr<NSEvent::KeyDownMonitor>>& monitors() {
  static std::map<NSEvent::MonitorId, std::shared_ptr<NSEvent::KeyDownMonitor>> all;
  return all;
}
}  // namespace

NSEvent::MonitorId NSEvent::addLocalMonitorForKeyDown(KeyDownMonitor monitor) {
  std::lock_guard lock(g_mutex);
  const MonitorId id = g_nextId++;
  monitors()[id] = std::make_shared<KeyDownMonitor>(std::move(monitor));
  return id;
}

void NSEvent::removeMonitor(MonitorId id) {
  std::shared_ptr<KeyDownMonitor> removed;
  std::lock_guard lock(g_mutex);
  auto it = monitors().find(id);
  if (it == monitors().end()) return;
  removed = std::move(it->second);
  monitors().erase(it);
}

bool NSEvent::dispatchKeyDown(NSWindow* window, int keyCode) {
  std::vector<std::shared_ptr<KeyDownMonitor>> current;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& [id, monitor] : monitors()) current.push_back(monitor);
  }
  for (const auto& monitor : current) {
    if ((*monitor)(window, keyCode)) return true;
  }
  return false;
}

size_t NSEvent::monitorCount() {
  std::lock_guard lock(g_mutex);
  return monitors().size();
}
