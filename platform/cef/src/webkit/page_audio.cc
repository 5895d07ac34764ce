#include "src/webkit/page_audio.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cef_internal {

namespace {

constexpr char kThreadName[] = "PageAudioTap";
constexpr int64_t kMsPerSecond = 1000;
constexpr size_t kBytesPerFrame = sizeof(float) * PageAudioTap::kChannels;

std::atomic<int> g_next_tap{0};

// An operation started under the loop's lock; nothing waits for it.
void Forget(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

PageAudioTap* Self(void* data) { return static_cast<PageAudioTap*>(data); }

}  // namespace

PageAudioTap::PageAudioTap(CefBrowser* browser, CefRefPtr<CefAudioHandler> handler)
    : browser_(browser), handler_(std::move(handler)) {
  sink_name_ = "quenth_page_audio_" + std::to_string(::getpid()) + "_" + std::to_string(++g_next_tap);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  pa_threaded_mainloop_set_name(loop_, kThreadName);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "page audio");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "page audio", props);
  pa_proplist_free(props);
  if (!context_) return;
  pa_context_set_state_callback(context_, OnContextState, this);
  pa_context_set_subscribe_callback(context_, OnEvent, this);
  // The server the user runs, never one started for us.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  pa_threaded_mainloop_start(loop_);
}

PageAudioTap::~PageAudioTap() {
  if (!loop_) return;
  if (context_) {
    pa_threaded_mainloop_lock(loop_);
    StopRecording();
    // The page's streams go back to the default sink when the tap's sink goes.
    if (module_ != PA_INVALID_INDEX && pa_context_get_state(context_) == PA_CONTEXT_READY) {
      if (pa_operation* unload = pa_context_unload_module(context_, module_, OnDone, this)) {
        while (pa_operation_get_state(unload) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(unload);
      }
    }
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
  }
  pa_threaded_mainloop_stop(loop_);
  if (context_) pa_context_unref(context_);
  pa_threaded_mainloop_free(loop_);
}

void PageAudioTap::SetWebProcess(int pid) {
  if (!loop_ || !context_ || pid <= 0) return;
  pa_threaded_mainloop_lock(loop_);
  if (pid != web_process_) {
    web_process_ = pid;
    LookAtSinkInputs();
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PageAudioTap::OnContextState(pa_context* context, void* data) {
  PageAudioTap* self = Self(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      Forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
      const std::string arguments = "sink_name=" + self->sink_name_ + " rate=" + std::to_string(kSampleRate) +
                                    " channels=" + std::to_string(kChannels);
      Forget(pa_context_load_module(context, "module-null-sink", arguments.c_str(), OnModuleLoaded, self));
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      pa_threaded_mainloop_signal(self->loop_, 0);
      break;
    default:
      break;
  }
}

void PageAudioTap::OnModuleLoaded(pa_context*, uint32_t index, void* data) {
  PageAudioTap* self = Self(data);
  if (index == PA_INVALID_INDEX) return;  // no sink of our own: the page plays WebKit's way
  self->module_ = index;
  self->sink_ready_ = true;
  self->LookAtSinkInputs();
}

void PageAudioTap::OnDone(pa_context*, int, void* data) { pa_threaded_mainloop_signal(Self(data)->loop_, 0); }

void PageAudioTap::OnEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
  PageAudioTap* self = Self(data);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    if (self->tapped_.erase(index) != 0 && self->tapped_.empty()) self->StopRecording();
    return;
  }
  if (self->sink_ready_ && self->web_process_ > 0) {
    Forget(pa_context_get_sink_input_info(context, index, OnSinkInput, self));
  }
}

void PageAudioTap::LookAtSinkInputs() {
  if (!sink_ready_ || web_process_ <= 0) return;
  Forget(pa_context_get_sink_input_info_list(context_, OnSinkInput, this));
}

void PageAudioTap::OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* data) {
  PageAudioTap* self = Self(data);
  if (eol != 0 || info == nullptr || self->tapped_.count(info->index) != 0) return;
  const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (process == nullptr || std::to_string(self->web_process_) != process) return;
  Forget(pa_context_move_sink_input_by_name(context, info->index, self->sink_name_.c_str(), nullptr, nullptr));
  self->tapped_.insert(info->index);
  if (!self->record_) self->StartRecording();
}

void PageAudioTap::Report(const std::function<void()>& call) {
  // The handler is the client's: nothing it throws may leave the tap's thread.
  try {
    call();
  } catch (...) {
  }
}

void PageAudioTap::StartRecording() {
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, kSampleRate, kChannels};
  record_ = pa_stream_new(context_, "page audio", &sampleFormat, nullptr);
  if (!record_) return;
  pa_stream_set_read_callback(record_, OnRead, this);
  pa_stream_set_state_callback(record_, OnStreamState, this);
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xff, sizeof attributes);  // the server's choice for every other field
  attributes.fragsize = static_cast<uint32_t>(kFramesPerPacket * kBytesPerFrame);
  const std::string monitor = sink_name_ + ".monitor";
  if (pa_stream_connect_record(record_, monitor.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
    pa_stream_unref(record_);
    record_ = nullptr;
    Report([this] { handler_->OnAudioStreamError(browser_, "the page's audio cannot be recorded"); });
    return;
  }
  frames_recorded_ = 0;
  CefAudioParameters params;
  params.channel_layout = CEF_CHANNEL_LAYOUT_STEREO;
  params.sample_rate = kSampleRate;
  params.frames_per_buffer = kFramesPerPacket;
  Report([this, params] { handler_->OnAudioStreamStarted(browser_, params, kChannels); });
}

void PageAudioTap::StopRecording() {
  if (!record_) return;
  pa_stream_set_read_callback(record_, nullptr, nullptr);
  pa_stream_set_state_callback(record_, nullptr, nullptr);
  pa_stream_disconnect(record_);
  pa_stream_unref(record_);
  record_ = nullptr;
  Report([this] { handler_->OnAudioStreamStopped(browser_); });
}

void PageAudioTap::OnStreamState(pa_stream* stream, void* data) {
  PageAudioTap* self = Self(data);
  if (pa_stream_get_state(stream) != PA_STREAM_FAILED) return;
  const char* text = pa_strerror(pa_context_errno(self->context_));
  const std::string message = text ? text : "failed";
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_unref(stream);
  self->record_ = nullptr;
  self->Report([self, message] { self->handler_->OnAudioStreamError(self->browser_, message); });
}

void PageAudioTap::OnRead(pa_stream* stream, size_t, void* data) {
  PageAudioTap* self = Self(data);
  const void* bytes = nullptr;
  size_t length = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &length) == 0 && length > 0) {
    // A hole (no bytes) is skipped; a fragment of a frame cannot come from a float stream.
    const size_t frames = bytes != nullptr ? length / kBytesPerFrame : 0;
    if (frames > 0) {
      self->left_.resize(frames);
      self->right_.resize(frames);
      const auto* samples = static_cast<const float*>(bytes);
      for (size_t i = 0; i < frames; ++i) {
        self->left_[i] = samples[i * kChannels];
        self->right_[i] = samples[i * kChannels + 1];
      }
      const float* planes[kChannels] = {self->left_.data(), self->right_.data()};
      const int64_t pts = self->frames_recorded_ * kMsPerSecond / kSampleRate;
      self->frames_recorded_ += static_cast<int64_t>(frames);
      self->Report([self, &planes, frames, pts] {
        self->handler_->OnAudioStreamPacket(self->browser_, planes, static_cast<int>(frames), pts);
      });
    }
    pa_stream_drop(stream);
  }
}

}  // namespace cef_internal
