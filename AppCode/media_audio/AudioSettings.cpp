#include "media_audio/AudioSettings.h"

#include "app_base/PlatformConfig.h"

#include <mutex>

namespace {
constexpr const wchar_t* kAudioSection = L"Audio";
constexpr const wchar_t* kUseAecKey = L"UseAEC";
constexpr const wchar_t* kOff = L"false";

std::mutex g_sourceMutex;
std::function<std::wstring()> g_source;
}  // namespace

bool CAudioSettings::useEchoCanceller() {
  std::function<std::wstring()> source;
  {
    std::lock_guard lock(g_sourceMutex);
    source = g_source;
  }
  const std::wstring value = source ? source() : CPlatformConfig::getValuesFromCfg(kAudioSection, kUseAecKey);
  return value != kOff;
}

void CAudioSettings::setUseAecSourceForTesting(std::function<std::wstring()> source) {
  std::lock_guard lock(g_sourceMutex);
  g_source = std::move(source);
}
