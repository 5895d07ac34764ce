// Where the audio components' log lines go. The application connects its logger at start-up;
// until then lines are dropped. The sink is called outside any lock, on the logging thread.
#pragma once

#include <functional>
#include <string_view>

enum class TAudioLogLevel {
  kDebug,
  kInfo,
  kWarning,
  kError,
};

class CAudioLog {
 public:
  using TSink = std::function<void(TAudioLogLevel level, std::string_view text, bool flush)>;

  // An empty sink disconnects.
  static void setSink(TSink sink);
  static void write(TAudioLogLevel level, std::string_view text, bool flush = false);
};
