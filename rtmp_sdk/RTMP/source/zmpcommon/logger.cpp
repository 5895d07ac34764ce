#include "zmpcommon/logger.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace zmp {

namespace NsCommon {

namespace {

// The hooks are installed once at start but may be replaced while lines are written (each new
// connection handler installs its own), so they are read and written under a lock. Each line
// works on its own copy, which keeps the hook alive while it runs.
std::mutex gLoggerMutex;
std::shared_ptr<ILogger> gLogger;
std::shared_ptr<IMultiLogger> gMTLogger;

// Log lines name the source file from the library folder on, not the build machine's path.
const char* SourcePath(const char* file) {
  const char* inTree = std::strstr(file, "rtmp_sdk/");
  return inTree != nullptr ? inTree : file;
}

}  // namespace

void setLogger(std::shared_ptr<ILogger> logger) {
  std::lock_guard lock(gLoggerMutex);
  gLogger = std::move(logger);
}

std::shared_ptr<ILogger> getLogger() {
  std::lock_guard lock(gLoggerMutex);
  return gLogger;
}

std::shared_ptr<IMultiLogger> getMultiLogger() {
  std::lock_guard lock(gLoggerMutex);
  return gMTLogger;
}

void WriteLogLine(LogLevel level, const char* file, int line, const char* format, ...) {
  std::shared_ptr<IMultiLogger> multiLogger;
  std::shared_ptr<ILogger> logger;
  {
    std::lock_guard lock(gLoggerMutex);
    multiLogger = gMTLogger;
    if (!multiLogger) logger = gLogger;
  }
  if (!multiLogger && !logger) return;

  char text[kLogLineSize];
  va_list args;
  va_start(args, format);
  Platform::VsPrintfV(text, sizeof(text), format, args);
  va_end(args);

  const char* path = SourcePath(file);
  // A log line never fails the code that writes it.
  try {
    if (multiLogger) multiLogger->logMessage(level, path, line, "", text);
    else logger->logMessage(level, path, line, text);
  } catch (...) {
  }
}

}  // namespace NsCommon

}  // namespace zmp
