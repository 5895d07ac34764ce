// What the connection handler needs of the meeting-connection extension that owns it: a way to
// hand events to the page, and the system-proxy resolver of the process. The extension implements
// it; the bridge never includes the extension or the application's services.
#pragma once

#include <json/json.h>

#include <functional>
#include <string>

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
};
