// Key-down events and the application's local monitors of them: each monitor sees the event
// (its window and key code) and may swallow it. Monitors are called in the order added, outside
// the registry's lock.
#pragma once

#include "mac/NSWindow.h"

#include <cstdint>
#include <functional>

constexpr int kVK_Return = 36;
constexpr int kVK_Tab = 48;
constexpr int kVK_Space = 49;
constexpr int kVK_Escape = 53;

class NSEvent {
 public:
  using MonitorId = uint64_t;
  // Answers true to swallow the event.
  using KeyDownMonitor = std::function<bool(NSWindow* window, int keyCode)>;
  static MonitorId addLocalMonitorForKeyDown(KeyDownMonitor monitor);
  static void removeMonitor(MonitorId id);
  // Delivers a key press; true when a monitor swallowed it.
  static bool dispatchKeyDown(NSWindow* window, int keyCode);
  static size_t monitorCount();
};
