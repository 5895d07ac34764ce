#pragma once

#include <cstdint>

#include "include/cef_base.h"

class CefBrowser;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefAudioHandler : public virtual CefBaseRefCounted {
 public:
  virtual bool GetAudioParameters(CefRefPtr<CefBrowser> browser, CefAudioParameters& params) { return true; }
  virtual void OnAudioStreamStarted(CefRefPtr<CefBrowser> browser, const CefAudioParameters& params, int channels) {}
  // data holds one plane of `frames` samples per channel.
  virtual void OnAudioStreamPacket(CefRefPtr<CefBrowser> browser, const float** data, int frames, int64_t pts) {}
  virtual void OnAudioStreamStopped(CefRefPtr<CefBrowser> browser) {}
  virtual void OnAudioStreamError(CefRefPtr<CefBrowser> browser, const CefString& message) {}
};

#pragma GCC diagnostic pop
