#include "webrtc/IceTransport.h"

#include "webrtc/Log.h"

#include <nice/agent.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace webrtc {
namespace {
constexpr guint kComponent = 1;

IceState toIceState(guint state) {
  switch (state) {
    case NICE_COMPONENT_STATE_GATHERING: return IceState::kNew;
    case NICE_COMPONENT_STATE_CONNECTING: return IceState::kChecking;
    case NICE_COMPONENT_STATE_CONNECTED: return IceState::kConnected;
    case NICE_COMPONENT_STATE_READY: return IceState::kCompleted;
    case NICE_COMPONENT_STATE_FAILED: return IceState::kFailed;
    default: return IceState::kDisconnected;
  }
}

struct PostedTask {
  std::function<void()> task;
  std::shared_ptr<std::atomic<bool>> alive;
};

gboolean runPosted(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  if (posted->alive->load()) {
    try {
      posted->task();
    } catch (...) {
      Log::error("ICE task failed");
    }
  }
  return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<PostedTask*>(data); }
}  // namespace

struct IceTransport::Impl {
  Handlers handlers;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  NiceAgent* agent = nullptr;
  guint stream = 0;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  // Set when the last owner let go inside one of the loop's own callbacks: the loop thread frees
  // everything once its loop has quit. Read and written on that thread only.
  bool freeOnLoopExit = false;

  static void onGatheringDone(NiceAgent*, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->handlers.onGathered) self->handlers.onGathered();
  }
  static void onStateChanged(NiceAgent*, guint, guint, guint state, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->handlers.onState) self->handlers.onState(toIceState(state));
  }
  static void onReceive(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->handlers.onPacket) self->handlers.onPacket(reinterpret_cast<const std::uint8_t*>(buf), len);
  }
};

IceTransport::IceTransport(Handlers handlers, std::vector<std::string> localAddresses) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->agent = nice_agent_new(impl_->context, NICE_COMPATIBILITY_RFC5245);
  g_object_set(impl_->agent, "controlling-mode", TRUE, "upnp", FALSE, NULL);
  for (const auto& address : localAddresses) {
    NiceAddress local;
    nice_address_init(&local);
    if (nice_address_set_from_string(&local, address.c_str())) nice_agent_add_local_address(impl_->agent, &local);
  }
  impl_->stream = nice_agent_add_stream(impl_->agent, kComponent);
  g_signal_connect(impl_->agent, "candidate-gathering-done", G_CALLBACK(Impl::onGatheringDone), impl_.get());
  g_signal_connect(impl_->agent, "component-state-changed", G_CALLBACK(Impl::onStateChanged), impl_.get());
  nice_agent_attach_recv(impl_->agent, impl_->stream, kComponent, impl_->context, Impl::onReceive, impl_.get());
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "gw_ice");
    g_main_context_push_thread_default(impl->context);
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
    if (impl->freeOnLoopExit) {
      while (g_main_context_iteration(impl->context, FALSE)) {
      }
      g_main_loop_unref(impl->loop);
      g_main_context_unref(impl->context);
      delete impl;
    }
  });
}

IceTransport::~IceTransport() {
  impl_->alive->store(false);
  // The agent goes on its own thread, so that no callback of it runs while it is freed; this last
  // task runs whatever `alive` says.
  auto* last = new PostedTask{{}, std::make_shared<std::atomic<bool>>(true)};
  last->task = [impl = impl_.get()] {
    nice_agent_attach_recv(impl->agent, impl->stream, kComponent, impl->context, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(impl->agent, impl);
    nice_agent_remove_stream(impl->agent, impl->stream);
    g_object_unref(impl->agent);
    g_main_loop_quit(impl->loop);
  };
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, runPosted, last, freePosted);
  g_source_attach(source, impl_->context);
  g_source_unref(source);
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    // The loop still runs this call: its thread frees the transport after the last task.
    impl_->freeOnLoopExit = true;
    impl_->thread.detach();
    impl_.release();
    return;
  }
  impl_->thread.join();
  // Sources still attached to the context hold nothing of ours.
  while (g_main_context_iteration(impl_->context, FALSE)) {
  }
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void IceTransport::post(unsigned delayMs, std::function<void()> task) {
  auto* posted = new PostedTask{std::move(task), impl_->alive};
  GSource* source = delayMs == 0 ? g_idle_source_new() : g_timeout_source_new(delayMs);
  g_source_set_callback(source, runPosted, posted, freePosted);
  g_source_attach(source, impl_->context);
  g_source_unref(source);
}

bool IceTransport::gather() { return nice_agent_gather_candidates(impl_->agent, impl_->stream); }

std::pair<std::string, std::string> IceTransport::localCredentials() const {
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  nice_agent_get_local_credentials(impl_->agent, impl_->stream, &ufrag, &pwd);
  std::pair<std::string, std::string> result{ufrag ? ufrag : "", pwd ? pwd : ""};
  g_free(ufrag);
  g_free(pwd);
  return result;
}

std::vector<std::string> IceTransport::localCandidates() const {
  std::vector<std::string> lines;
  GSList* candidates = nice_agent_get_local_candidates(impl_->agent, impl_->stream, kComponent);
  for (GSList* item = candidates; item; item = item->next) {
    auto* candidate = static_cast<NiceCandidate*>(item->data);
    gchar* sdp = nice_agent_generate_local_candidate_sdp(impl_->agent, candidate);
    if (sdp) {
      std::string line(sdp);
      if (line.rfind("a=", 0) == 0) line.erase(0, 2);
      lines.push_back(line);
      g_free(sdp);
    }
  }
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  return lines;
}

bool IceTransport::setRemote(const std::string& ufrag, const std::string& password,
                             const std::vector<std::string>& candidates) {
  if (!nice_agent_set_remote_credentials(impl_->agent, impl_->stream, ufrag.c_str(), password.c_str())) return false;
  GSList* list = nullptr;
  for (const auto& line : candidates) {
    const std::string sdp = "a=" + line;
    NiceCandidate* candidate = nice_agent_parse_remote_candidate_sdp(impl_->agent, impl_->stream, sdp.c_str());
    if (!candidate) continue;
    if (candidate->component_id != kComponent) {
      nice_candidate_free(candidate);
      continue;
    }
    list = g_slist_append(list, candidate);
  }
  const int added = list ? nice_agent_set_remote_candidates(impl_->agent, impl_->stream, kComponent, list) : 0;
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  return added > 0;
}

bool IceTransport::send(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return false;
  return nice_agent_send(impl_->agent, impl_->stream, kComponent, static_cast<guint>(size),
                         reinterpret_cast<const gchar*>(data)) > 0;
}

}  // namespace webrtc
