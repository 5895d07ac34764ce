// The browser process's end of the legacy application's local connection: a Unix stream socket
// private to the user (in a 0700 folder of the user's runtime folder, socket mode 0600; peers of
// other users are refused). Callers are served concurrently on one thread ("LocalConnection"),
// which also delivers their calls; each caller has a deadline for its whole connection, and at most
// a bounded number are served at once. Each call is one line of JSON (empty lines are skipped):
//   {"domain": "<sender domain>", "connection": "<sender connection>", "method": "<name>", "arguments": [...]}
#pragma once

#include "app_services/LocalConnection.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TLocalConnectionCall {
  TMsgHeader header;
  std::vector<Json::Value> arguments;
};

class CLocalConnectionListener : public ILocalConnectionListener {
 public:
  using Delivery = std::function<void(TLocalConnectionCall&&)>;
  // Longest line read; longer calls are refused.
  static constexpr size_t kMaxCallBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kDefaultCallerDeadline{5000};
  static constexpr size_t kMaxCallers = 32;

  explicit CLocalConnectionListener(Delivery delivery);
  ~CLocalConnectionListener() override;
  CLocalConnectionListener(const CLocalConnectionListener&) = delete;
  CLocalConnectionListener& operator=(const CLocalConnectionListener&) = delete;

  // Set before start(): how long one caller may stay connected.
  void setCallerDeadline(std::chrono::milliseconds deadline) { callerDeadline_ = deadline; }

  // False when the socket cannot be made safely or another instance already listens there.
  bool start(const std::string& socketPath);
  void stop() override;
  const std::string& socketPath() const { return path_; }

  // <XDG_RUNTIME_DIR or /tmp/quenth-<uid>>/quenth/localconnection.sock
  static std::string defaultSocketPath();
  // One call line; none when it is not a JSON object of that form.
  static std::optional<TLocalConnectionCall> decode(std::string_view line);

 private:
  struct Impl;
  class Caller;

  Delivery delivery_;
  std::chrono::milliseconds callerDeadline_ = kDefaultCallerDeadline;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};
