// Log sink that the connection handler installs into the RTMP client library, so that the
// library's lines land in the application log with a matching severity.
#pragma once

#include "zmpcommon/logger.h"

#include <string>

class CRtmpLogger : public zmp::NsCommon::ILogger {
 public:
  void logMessage(zmp::NsCommon::LogLevel level, const char* file, int line, const char* text) override;
  void logMessage(zmp::NsCommon::LogLevel level, const char* file, int line, const std::string& text) override;
};
