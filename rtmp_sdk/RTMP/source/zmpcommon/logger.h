#pragma once

// Logging of the RTMP library. The library writes no files: it keeps a process-wide level and
// hands each line to the hook the application installs. Every log site uses ZMP_LOG:
//
//   ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Send error %d", err);
//
// A line is written only when the configured level is at least its level; that test comes
// first, so a suppressed line is never formatted. Text longer than the 2048-byte line buffer is
// cut.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zmpcommon/platform.h"

namespace zmp {

namespace NsCommon {

using LogLevel = std::int32_t;

// The levels the library writes at. The values are what the application's hook receives and
// what it sets, so they stay as they are.
enum ELogLevel : LogLevel {
  kLogLevel_Error = 2,     // errors and failed operations
  kLogLevel_Progress = 3,  // connection progress; the level at start
  kLogLevel_Detail = 4,    // details of successful steps
  kLogLevel_Trace = 5,     // protocol trace
};

// Size of the buffer a log line is formatted into, terminating zero included.
inline constexpr unsigned long kLogLineSize = 2048;

class LoggerCfg {
 public:
  static void setLogLevel(LogLevel level) noexcept { m_level.store(level, std::memory_order_relaxed); }
  static LogLevel getLogLevel() noexcept { return m_level.load(std::memory_order_relaxed); }

 private:
  // Read on every log site of every thread; atomic so that a late setLogLevel is no data race.
  static inline std::atomic<LogLevel> m_level{kLogLevel_Progress};
};

// The application's hook for the library's lines. It must accept calls from any thread.
class ILogger {
 public:
  virtual void logMessage(LogLevel level, const char* file, int line, const char* text) = 0;
  virtual void logMessage(LogLevel level, const char* file, int line, const std::string& text) = 0;
  virtual ~ILogger() = default;
};

// A second kind of hook. The library keeps a slot for it, but nothing installs one.
class IMultiLogger {
 public:
  // `tag` is always empty.
  virtual void logMessage(LogLevel level, const char* file, int line, const char* tag,
                          const char* text) = 0;
  virtual ~IMultiLogger() = default;
};

// Installs the hook, or removes it with an empty pointer.
void setLogger(std::shared_ptr<ILogger> logger);
std::shared_ptr<ILogger> getLogger();
std::shared_ptr<IMultiLogger> getMultiLogger();

// Formats and delivers one line whose level has passed the level test: to the multi-logger when
// one is installed, else to the logger, else nowhere. Call through ZMP_LOG.
void WriteLogLine(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace NsCommon

#define ZMP_LOG(level, ...)                                                        \
  do {                                                                             \
    const ::zmp::NsCommon::LogLevel zmpLogLevel_ = (level);                             \
    if (::zmp::NsCommon::LoggerCfg::getLogLevel() >= zmpLogLevel_)                      \
      ::zmp::NsCommon::WriteLogLine(zmpLogLevel_, __FILE__, __LINE__, __VA_ARGS__);     \
  } while (0)

}  // namespace zmp
