// Process-wide state of the engine layer: the registered thread queues, the process's command
// line, and the browser and renderer halves that run in this process.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "include/cef_command_line.h"
#include "include/cef_task.h"
#include "src/task_queue.h"

namespace cef_internal {

class BrowserSide;
class RendererSide;

class EngineState {
 public:
  static EngineState& Get();

  void RegisterQueue(std::shared_ptr<TaskQueue> queue);
  void UnregisterQueue(CefThreadId id);
  std::shared_ptr<TaskQueue> Queue(CefThreadId id) const;

  CefRefPtr<CefCommandLine> GlobalCommandLine() const;
  void SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line);

  // The browser half; its methods run on the UI thread.
  std::shared_ptr<BrowserSide> browser_side() const;
  void set_browser_side(std::shared_ptr<BrowserSide> side);

  // The renderer half that registers extensions now: the one whose callback runs on this thread,
  // else the one started last.
  RendererSide* current_renderer() const;
  void set_default_renderer(RendererSide* side);
  // Clears the default when it is `side` (a renderer half that goes away).
  void forget_renderer(RendererSide* side);

 private:
  mutable std::mutex mu_;
  std::map<CefThreadId, std::shared_ptr<TaskQueue>> queues_;
  CefRefPtr<CefCommandLine> command_line_;
  std::weak_ptr<BrowserSide> browser_side_;
  RendererSide* default_renderer_ = nullptr;
};

// Marks the renderer half whose callback runs on this thread.
class ScopedCurrentRenderer {
 public:
  explicit ScopedCurrentRenderer(RendererSide* side);
  ~ScopedCurrentRenderer();
  ScopedCurrentRenderer(const ScopedCurrentRenderer&) = delete;
  ScopedCurrentRenderer& operator=(const ScopedCurrentRenderer&) = delete;

 private:
  RendererSide* previous_;
};

CefRefPtr<CefTaskRunner> MakeTaskRunner(const std::shared_ptr<TaskQueue>& queue);
CefRefPtr<CefCommandLine> MakeReadOnlyCopy(CefRefPtr<CefCommandLine> command_line);

}  // namespace cef_internal
