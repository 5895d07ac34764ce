// The package's log: levels and one provider (the process decides where lines go).
#pragma once

#include <functional>
#include <string_view>

namespace webrtc {

enum class LogLevel { kVerbose = 0, kDebug = 1, kInfo = 2, kWarning = 3, kError = 4, kNone = 5 };

class Log {
 public:
  using Provider = std::function<void(LogLevel, std::string_view)>;
  // Lines below `level` are dropped; without a provider every line is.
  static void setProvider(Provider provider, LogLevel level);
  static void write(LogLevel level, std::string_view text);
  static void debug(std::string_view text) { write(LogLevel::kDebug, text); }
  static void info(std::string_view text) { write(LogLevel::kInfo, text); }
  static void warning(std::string_view text) { write(LogLevel::kWarning, text); }
  static void error(std::string_view text) { write(LogLevel::kError, text); }
  // The system log (syslog), identified as "quenth-webrtc".
  static Provider systemLog();
};

}  // namespace webrtc
