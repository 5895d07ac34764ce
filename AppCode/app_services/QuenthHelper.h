// Session flags, the recovery URL and the start of the legacy application with a meeting link.
#pragma once

#include <string>
#include <vector>

class CQuenthHelper {
 public:
  static void setSessionNeedsSaving();
  static bool needToSaveSession();
  static void setSaveRefreshToken();
  static bool needToSaveRefreshToken();
  static void setRecoveryUrl(std::wstring url);
  static std::wstring getRecoveryUrl();
  // Nothing to tell the browser process on this platform.
  static void sendPidToBrowser() {}
  // False for an empty link.
  static bool launchInOlderApp(std::wstring link);
  static bool launchInOlderApp(std::vector<std::wstring> args);
};
