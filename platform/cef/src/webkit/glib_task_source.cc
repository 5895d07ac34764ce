#include "src/webkit/glib_task_source.h"

namespace cef_internal {

namespace {

struct QueueSource {
  GSource base;
  TaskQueue* queue;
};

gboolean Prepare(GSource* source, gint* timeout) {
  const int64_t wait = reinterpret_cast<QueueSource*>(source)->queue->MsUntilDue();
  *timeout = wait < 0 ? -1 : static_cast<gint>(wait > G_MAXINT ? G_MAXINT : wait);
  return wait == 0;
}

gboolean Check(GSource* source) { return reinterpret_cast<QueueSource*>(source)->queue->MsUntilDue() == 0; }

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  // A bounded batch, so that GTK's own events are not starved by a queue that keeps posting.
  constexpr std::size_t kBatch = 64;
  reinterpret_cast<QueueSource*>(source)->queue->RunDue(kBatch);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

GlibTaskSource::GlibTaskSource(std::shared_ptr<TaskQueue> queue) : queue_(std::move(queue)) {
  GMainContext* context = g_main_context_ref_thread_default();
  source_ = g_source_new(&g_funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->queue = queue_.get();
  g_source_set_name(source_, "engine tasks");
  // A task that runs a nested main loop (a modal dialog's) keeps the queue going meanwhile.
  g_source_set_can_recurse(source_, TRUE);
  g_source_attach(source_, context);
  queue_->set_post_hook([context] { g_main_context_wakeup(context); });
  g_main_context_unref(context);  // the attached source holds the context
}

GlibTaskSource::~GlibTaskSource() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace cef_internal
