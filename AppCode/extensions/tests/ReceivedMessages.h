// The process messages a test's browser process received from the page, and the lookups the
// handler page tests make on them.
#pragma once

#include "include/cef_values.h"

#include <string>
#include <vector>

struct TReceivedMessage {
  std::string name;
  CefRefPtr<CefListValue> arguments;
};

inline std::vector<TReceivedMessage> messagesNamed(const std::vector<TReceivedMessage>& messages,
                                                   const std::string& name) {
  std::vector<TReceivedMessage> out;
  for (const auto& m : messages) {
    if (m.name == name) out.push_back(m);
  }
  return out;
}

inline std::vector<std::string> messageNames(const std::vector<TReceivedMessage>& messages) {
  std::vector<std::string> names;
  for (const auto& m : messages) names.push_back(m.name);
  return names;
}
