// What the connection handler needs of the meeting-connection extension that owns it: a way to
// hand events to the page, and the system-proxy resolver of the process. The extension implements
// it; the bridge never includes the extension or the application's services.
#pragma once

#include "app_base/Geometry.h"
#include "audio_base/Buffer.h"

#include <json/json.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// One decoded video frame for the page: width x height opaque red-green-blue-alpha pixels, rows
// top first. The sink keeps its own reference until the page has a copy.
using TVideoFramePixels = std::shared_ptr<CBuffer<std::byte>>;

// The system-proxy lookup for one server: true with the proxy's host and port when the system's
// settings route `host` through an HTTP proxy (an HTTPS one when `secure`).
using TProxyResolver =
    std::function<bool(const std::string& host, int port, bool secure, std::string& proxyHost, int& proxyPort)>;

class IMeetingConnSink {
 public:
  virtual ~IMeetingConnSink() = default;
  // Posts the event to the page's data handler on the renderer thread; false when the page has
  // set none or the task could not be posted. Called from any thread.
  virtual bool dispatchJson(Json::Value&& event) = 0;
  // The process-wide resolver (the application's system-proxy resolver), asked once when a
  // connection handler is made; empty when there is none.
  virtual TProxyResolver proxyResolver() { return {}; }
  // True when the process dumps the streams' audio timing histograms to the log; asked once
  // when a connection handler is made.
  virtual bool dumpAudioHistogram() const { return false; }
  // True when the meeting page is an offline playback of a recording: its streams then keep
  // their recorded pace. Asked for every new stream.
  virtual bool offlinePlayback() const { return false; }
  // Posts a decoded frame of the stream to the page's image handler; false when an earlier frame
  // of that stream is still pending or the page has none. Called from a stream's video thread.
  virtual bool dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) {
    (void)streamId;
    (void)size;
    (void)pixels;
    return false;
  }
};
