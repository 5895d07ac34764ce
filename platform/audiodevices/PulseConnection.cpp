#include "audiodevices/PulseConnection.h"

#include "audiodevices/PulseRuntimeFolder.h"

namespace {
constexpr const char* kClientName = "Velnor Quenth";
constexpr const char* kLoopThreadName = "audioDevice";
}  // namespace

CPulseConnection::CPulseConnection() {
  // What libpulse makes for a process without a runtime folder does not outlive the process.
  CPulseRuntimeFolder::watchFromHere();
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_set_name(loop_, kLoopThreadName);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, &CPulseConnection::onState, this);
  if (pa_threaded_mainloop_start(loop_) < 0) return;
  CPulseLock lock(loop_);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      ready_ = true;
      break;
    }
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    pa_threaded_mainloop_wait(loop_);
  }
}

CPulseConnection::~CPulseConnection() {
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool CPulseConnection::run(const std::function<pa_operation*()>& start) {
  if (!ready_) return false;
  CPulseLock lock(loop_);
  pa_operation* operation = start();
  if (operation == nullptr) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

void CPulseConnection::setEventHandler(std::function<void(pa_subscription_event_type_t, uint32_t)> handler) {
  if (!ready_) return;
  CPulseLock lock(loop_);
  eventHandler_ = std::move(handler);
  pa_context_set_subscribe_callback(context_, &CPulseConnection::onEvent, this);
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                        PA_SUBSCRIPTION_MASK_SOURCE);
  if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(operation);
}

void CPulseConnection::onState(pa_context*, void* self) { static_cast<CPulseConnection*>(self)->signal(); }

void CPulseConnection::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
  auto* connection = static_cast<CPulseConnection*>(self);
  if (connection->eventHandler_) connection->eventHandler_(type, index);
}
