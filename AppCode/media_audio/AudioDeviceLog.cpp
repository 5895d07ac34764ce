#include "media_audio/AudioDeviceLog.h"

#include "app_base/StringUtils.h"

std::string logName(const std::wstring& name) { return CStringUtils::StringFromWide(name); }
