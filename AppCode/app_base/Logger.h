// The application's logger. The browser process writes the log file; each renderer queues its
// lines for a sending thread that passes them over the interprocess log queue to the browser
// process, whose receiving thread writes them too.
#pragma once

#include "app_base/ProcessType.h"

#include <string>
#include <string_view>

enum TLogLevel : int {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarning = 3,
  kLogError = 4,
  kLogFatal = 5,
};

class CLogger {
 public:
  // pid 0: the browser process opens (or joins) the log file; otherwise a renderer whose browser
  // process has this id.
  static bool initLogging(int pid);
  static void deInitLogging();
  // False only when a renderer dropped the line: its queue is not open, or kMaxPendingLines are
  // already waiting to be sent (the next line that gets through says how many were dropped).
  static bool logString(TLogLevel level, std::string_view text, bool flush = false);
  static bool logString(TLogLevel level, std::wstring_view text, bool flush = false);
  static void flushLog();
  static void setLogLevelFilter(TLogLevel level);
  static void setProcessType(TProcessType) {}

  template <typename T>
  static bool LogInfo(T text, bool flush = false) {
    return logString(kLogInfo, text, flush);
  }
  template <typename T>
  static bool LogWarning(T text, bool flush = false) {
    return logString(kLogWarning, text, flush);
  }

  // Name of the log queue of the browser process with this id; private to the user.
  static std::string queueName(int browserPid);
  // Longest line text a renderer passes on; longer lines are cut.
  static constexpr size_t kMaxQueuedText = 2048;
  // Most lines a renderer keeps waiting for its sending thread.
  static constexpr size_t kMaxPendingLines = 1000;
};
