// What the connection handler needs of the meeting-connection extension that owns it: a way to
// hand events to the page. The extension implements it; the bridge never includes the extension.
#pragma once

#include <json/json.h>

class IMeetingConnSink {
 public:
  virtual ~IMeetingConnSink() = default;
  // Posts the event to the page's data handler on the renderer thread; false when the page has
  // set none or the task could not be posted. Called from any thread.
  virtual bool dispatchJson(Json::Value&& event) = 0;
};
