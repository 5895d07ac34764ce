// The credential store's items in the desktop's secret service (libsecret, the network-password
// schema: user, server, protocol, port), for a session where one answers on the session bus.
#pragma once

#include "mac/NSURLCredentialStorage.h"

typedef struct _GCancellable GCancellable;

#include <optional>
#include <string>
#include <vector>

class SecretServiceItems {
 public:
  // Whether a secret service answers on the user's session bus; no bus is started to ask.
  static bool serviceAnswers();
  // Replaces the item of that account, server, protocol and port; false when it could not (the
  // service refused, its prompt was dismissed, or `cancel` was cancelled). It may wait for as long
  // as the service's prompt is open: never on a thread that others wait for.
  static bool store(const NSKeychainItem& item, GCancellable* cancel = nullptr);
  // Items matching the given fields (every field given must match), with their secrets.
  static std::vector<NSKeychainItem> find(const std::optional<std::string>& account,
                                          const std::optional<std::string>& server,
                                          const std::optional<std::string>& protocol, std::optional<int> port);
  // Deletes the items of the account (of one server when given); the number deleted.
  static size_t remove(const std::string& account, const std::optional<std::string>& server);
  static constexpr const char* kLabel = "Velnor Quenth";
  static constexpr const char* kAuthType = "digest";
};
