// The browser process's end of the legacy application's local connection: a Unix stream socket
// private to the user (in a 0700 folder of the user's runtime folder, socket mode 0600; peers of
// other users are refused). Each call is one line of JSON:
//   {"domain": "<sender domain>", "connection": "<sender connection>", "method": "<name>", "arguments": [...]}
#pragma once

#include "app_services/AcceptLoop.h"
#include "app_services/LocalConnection.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct TLocalConnectionCall {
  TMsgHeader header;
  std::vector<Json::Value> arguments;
};

class CLocalConnectionListener : public ILocalConnectionListener {
 public:
  using Delivery = std::function<void(TLocalConnectionCall&&)>;
  // Longest line read; longer calls are refused.
  static constexpr size_t kMaxCallBytes = 64 * 1024;

  explicit CLocalConnectionListener(Delivery delivery) : delivery_(std::move(delivery)) {}
  ~CLocalConnectionListener() override;

  // False when the socket cannot be made safely or another instance already listens there.
  bool start(const std::string& socketPath);
  void stop() override;
  const std::string& socketPath() const { return path_; }

  // <XDG_RUNTIME_DIR or /tmp/quenth-<uid>>/quenth/localconnection.sock
  static std::string defaultSocketPath();
  // One call line; none when it is not a JSON object of that form.
  static std::optional<TLocalConnectionCall> decode(std::string_view line);

 private:
  void readCalls(int fd);

  Delivery delivery_;
  std::string path_;
  CAcceptLoop loop_;
};
