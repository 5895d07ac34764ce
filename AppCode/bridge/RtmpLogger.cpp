#include "bridge/RtmpLogger.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

using namespace zmp;

namespace {
// The RTMP library's levels (the first argument of its ZMP_LOG) that have a severity of their own.
constexpr zmp::NsCommon::LogLevel kRtmpLevelError = 2;
constexpr zmp::NsCommon::LogLevel kRtmpLevelWarning = 3;
constexpr zmp::NsCommon::LogLevel kRtmpLevelInfo = 4;
constexpr zmp::NsCommon::LogLevel kRtmpLevelDebug = 5;

TLogLevel applicationLevel(zmp::NsCommon::LogLevel level) {
  switch (level) {
    case kRtmpLevelError: return kLogError;
    case kRtmpLevelWarning: return kLogWarning;
    case kRtmpLevelInfo: return kLogInfo;
    case kRtmpLevelDebug: return kLogDebug;
    default: return kLogInfo;
  }
}
}  // namespace

void CRtmpLogger::logMessage(zmp::NsCommon::LogLevel level, const char* file, int line, const char* text) {
  CLogger::logString(applicationLevel(level),
                     fmt::format("RTMP Log, {}:{} :: {}", file ? file : "", line, text ? text : ""));
}

void CRtmpLogger::logMessage(zmp::NsCommon::LogLevel level, const char* file, int line, const std::string& text) {
  logMessage(level, file, line, text.c_str());
}
