// The page's own audio handed to the client's audio handler instead of played: WebKit's web
// process plays through the PulseAudio server, so the tap moves that process's streams to a sink
// of its own that nothing hears and records the sink's monitor, 48 kHz stereo float, as packets
// of two planes. The handler is called on the tap's own thread ("PageAudioTap"). Without a
// server nothing is tapped and the page plays WebKit's way.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "include/cef_audio_handler.h"
#include "include/cef_browser.h"

namespace cef_internal {

class PageAudioTap {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kFramesPerPacket = 480;  // 10 ms

  // `browser` (not owned) outlives the tap. UI thread.
  PageAudioTap(CefBrowser* browser, CefRefPtr<CefAudioHandler> handler);
  // Ends the recording (the handler hears it stopped) and gives the streams back to the server's
  // default sink. UI thread.
  ~PageAudioTap();
  PageAudioTap(const PageAudioTap&) = delete;
  PageAudioTap& operator=(const PageAudioTap&) = delete;

  // The browser's web process; its streams are tapped from now on. UI thread.
  void SetWebProcess(int pid);

 private:
  static void OnContextState(pa_context* context, void* self);
  static void OnEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void OnModuleLoaded(pa_context* context, uint32_t index, void* self);
  static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
  static void OnRead(pa_stream* stream, size_t bytes, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnDone(pa_context* context, int success, void* self);

  // Loop thread.
  void LookAtSinkInputs();
  void StartRecording();
  void StopRecording();
  void Report(const std::function<void()>& call);

  CefBrowser* browser_;
  CefRefPtr<CefAudioHandler> handler_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // Guarded by the loop's lock from here on.
  std::string sink_name_;
  uint32_t module_ = PA_INVALID_INDEX;
  bool sink_ready_ = false;
  int web_process_ = 0;
  std::set<uint32_t> tapped_;
  pa_stream* record_ = nullptr;
  int64_t frames_recorded_ = 0;
  std::vector<float> left_, right_;
};

}  // namespace cef_internal
