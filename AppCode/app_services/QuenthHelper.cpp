#include "app_services/QuenthHelper.h"

#include "app_services/MacPlatformUtils.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> bSaveSession{false};
std::atomic<bool> bSaveRefreshToken{false};
std::mutex g_recoveryMutex;
std::wstring g_szRecoveryUrl;
}  // namespace

void CQuenthHelper::setSessionNeedsSaving() { bSaveSession = true; }
bool CQuenthHelper::needToSaveSession() { return bSaveSession; }
void CQuenthHelper::setSaveRefreshToken() { bSaveRefreshToken = true; }
bool CQuenthHelper::needToSaveRefreshToken() { return bSaveRefreshToken; }

void CQuenthHelper::setRecoveryUrl(std::wstring url) {
  std::lock_guard lock(g_recoveryMutex);
  g_szRecoveryUrl = std::move(url);
}

std::wstring CQuenthHelper::getRecoveryUrl() {
  std::lock_guard lock(g_recoveryMutex);
  return g_szRecoveryUrl;
}

bool CQuenthHelper::launchInOlderApp(std::wstring link) {
  if (link.empty()) return false;
  return launchInOlderApp(std::vector<std::wstring>{std::move(link)});
}

bool CQuenthHelper::launchInOlderApp(std::vector<std::wstring> args) {
  if (!CPlatformUtils::extractOldApplication()) return false;
  return CPlatformUtils::launchOldApplication(args);
}
