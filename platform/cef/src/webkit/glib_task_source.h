// Runs an engine thread's task queue inside GLib's main loop (the GTK thread of the browser
// process, the main thread of a web process): a source that is ready when a task is due and
// wakes the loop on every post.
#pragma once

#include <glib.h>

#include <memory>

#include "src/task_queue.h"

namespace cef_internal {

class GlibTaskSource {
 public:
  // Attaches to the thread-default main context of the calling thread.
  explicit GlibTaskSource(std::shared_ptr<TaskQueue> queue);
  ~GlibTaskSource();
  GlibTaskSource(const GlibTaskSource&) = delete;
  GlibTaskSource& operator=(const GlibTaskSource&) = delete;

  const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<TaskQueue> queue_;
  GSource* source_ = nullptr;
};

}  // namespace cef_internal
