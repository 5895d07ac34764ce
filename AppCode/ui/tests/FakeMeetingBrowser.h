// A meeting browser for the palette tests: its host's window handle stands for the meeting
// window, and it keeps the name and first argument of each process message sent to the renderer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cef_testing/recording_browser.h"

using TSentMessages = std::vector<std::pair<std::string, std::string>>;

class FakeMeetingBrowser : public cef_testing::RecordingBrowser {
 public:
  explicit FakeMeetingBrowser(void* handle) : RecordingBrowser(handle) {
    frame->onSent = [this](CefRefPtr<CefProcessMessage> message) {
      CefRefPtr<CefListValue> args = message->GetArgumentList();
      if (args->GetType(0) == VTYPE_INT) {
        sent.emplace_back(message->GetName().ToString(), std::string());
        ints.emplace_back(args->GetInt(0), args->GetInt(1));
      } else {
        sent.emplace_back(message->GetName().ToString(), args->GetString(0).ToString());
      }
    };
  }
  // Name and first argument of every message sent, in order; for messages with integer
  // arguments, the first two of them.
  TSentMessages sent;
  std::vector<std::pair<int, int>> ints;
};
