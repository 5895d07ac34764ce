#include "src/engine_state.h"

namespace cef_internal {
namespace {
thread_local RendererSide* t_current_renderer = nullptr;
}

EngineState& EngineState::Get() {
  static EngineState* state = new EngineState();  // never destroyed: threads may still ask late
  return *state;
}

void EngineState::RegisterQueue(std::shared_ptr<TaskQueue> queue) {
  std::lock_guard lock(mu_);
  queues_[queue->thread_id()] = std::move(queue);
}

void EngineState::UnregisterQueue(CefThreadId id) {
  std::shared_ptr<TaskQueue> gone;
  std::lock_guard lock(mu_);
  auto it = queues_.find(id);
  if (it == queues_.end()) return;
  gone = std::move(it->second);
  queues_.erase(it);
}

std::shared_ptr<TaskQueue> EngineState::Queue(CefThreadId id) const {
  std::lock_guard lock(mu_);
  auto it = queues_.find(id);
  return it == queues_.end() ? nullptr : it->second;
}

CefRefPtr<CefCommandLine> EngineState::GlobalCommandLine() const {
  std::lock_guard lock(mu_);
  return command_line_;
}

void EngineState::SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line) {
  CefRefPtr<CefCommandLine> copy = command_line ? MakeReadOnlyCopy(command_line) : nullptr;
  std::lock_guard lock(mu_);
  command_line_.swap(copy);
}

std::shared_ptr<BrowserSide> EngineState::browser_side() const {
  std::lock_guard lock(mu_);
  return browser_side_.lock();
}

void EngineState::set_browser_side(std::shared_ptr<BrowserSide> side) {
  std::lock_guard lock(mu_);
  browser_side_ = side;
}

RendererSide* EngineState::current_renderer() const {
  if (t_current_renderer) return t_current_renderer;
  std::lock_guard lock(mu_);
  return default_renderer_;
}

void EngineState::set_default_renderer(RendererSide* side) {
  std::lock_guard lock(mu_);
  default_renderer_ = side;
}

void EngineState::forget_renderer(RendererSide* side) {
  std::lock_guard lock(mu_);
  if (default_renderer_ == side) default_renderer_ = nullptr;
}

ScopedCurrentRenderer::ScopedCurrentRenderer(RendererSide* side) : previous_(t_current_renderer) {
  t_current_renderer = side;
}

ScopedCurrentRenderer::~ScopedCurrentRenderer() { t_current_renderer = previous_; }

}  // namespace cef_internal
