#include "webrtc/Log.h"

#include <memory>
#include <mutex>
#include <string>

#include <syslog.h>

namespace webrtc {
namespace {
std::mutex gMutex;
std::shared_ptr<Log::Provider> gProvider;
LogLevel gLevel = LogLevel::kNone;

int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::kVerbose:
    case LogLevel::kDebug: return LOG_DEBUG;
    case LogLevel::kInfo: return LOG_INFO;
    case LogLevel::kWarning: return LOG_WARNING;
    default: return LOG_ERR;
  }
}
}  // namespace

void Log::setProvider(Provider provider, LogLevel level) {
  std::lock_guard lock(gMutex);
  gProvider = provider ? std::make_shared<Provider>(std::move(provider)) : nullptr;
  gLevel = level;
}

void Log::write(LogLevel level, std::string_view text) {
  std::shared_ptr<Provider> provider;
  {
    std::lock_guard lock(gMutex);
    if (level < gLevel) return;
    provider = gProvider;
  }
  if (provider) (*provider)(level, text);
}

Log::Provider Log::systemLog() {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("quenth-webrtc", LOG_PID, LOG_USER); });
  return [](LogLevel level, std::string_view text) {
    std::string line(text);
    syslog(syslogPriority(level), "%s", line.c_str());
  };
}

}  // namespace webrtc
