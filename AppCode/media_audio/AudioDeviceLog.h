// Log lines of the audio devices, formatted with fmt and written through CAudioLog.
#pragma once

#include "audio_base/AudioLog.h"

#include <fmt/format.h>

#include <string>

template <typename... Args>
void audioLog(TAudioLogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  CAudioLog::write(level, fmt::format(format, std::forward<Args>(args)...));
}

// A device name of the lists for a log line.
std::string logName(const std::wstring& name);
