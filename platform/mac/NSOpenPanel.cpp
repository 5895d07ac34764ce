#include "mac/NSOpenPanel.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_mutex;
std::shared_ptr<NSOpenPanel> g_active;
}  // namespace

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel() { return std::make_shared<NSOpenPanel>(); }

std::shared_ptr<NSOpenPanel> NSOpenPanel::activeSheet() {
  std::lock_guard lock(g_mutex);
  return g_active;
}

void NSOpenPanel::beginSheetModalForWindow(NSWindow* window, std::function<void(int)> completion) {
  sheetWindow_ = window;
  completion_ = std::move(completion);
  {
    std::lock_guard lock(g_mutex);
    g_active = shared_from_this();
  }
  if (NSWindowServer* server = NSWindowServer::current()) server->beginSheet(window, shared_from_this());
}

void NSOpenPanel::end(int response, std::vector<std::string> chosen) {
  filenames = std::move(chosen);
  auto completion = std::exchange(completion_, nullptr);
  {
    std::lock_guard lock(g_mutex);
    if (g_active.get() == this) g_active.reset();
  }
  if (completion) completion(response);
}
