#include "bridge/RtmpLogger.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

namespace {
TLogLevel applicationLevel(NsCommon::LogLevel level) {
  switch (level) {
    case 2: return kLogError;
    case 3: return kLogWarning;
    case 4: return kLogInfo;
    case 5: return kLogDebug;
    default: return kLogInfo;
  }
}
}  // namespace

void CRtmpLogger::logMessage(NsCommon::LogLevel level, const char* file, int line, const char* text) {
  CLogger::logString(applicationLevel(level),
                     fmt::format("RTMP Log, {}:{} :: {}", file ? file : "", line, text ? text : ""));
}

void CRtmpLogger::logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) {
  logMessage(level, file, line, text.c_str());
}
