// The browser client's scan of loaded pages for a meeting that the legacy application must run.
#include "app/QuenthApp.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/StringUtils.h"
#include "app_services/LegacyLaunchScanner.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

void CQuenthBrowserClient::Visit(const CefString& sourceText) {
  std::wstring source = sourceText.ToWString();
  for (wchar_t& c : source) {
    if (c == L'\n' || c == L'\r') c = L' ';
  }
  const std::wstring link = CLegacyLaunchScanner::findLaunchLink(source);
  if (link.empty()) return;
  const size_t question = link.find(L'?');
  const std::wstring query = question == std::wstring::npos ? std::wstring() : link.substr(question);

  std::string recovery = CStringUtils::StringFromWide(currentUrl);
  checkRecoveryUrlForReconnect(recovery);
  currentUrl = CStringUtils::WideFromString(recovery);
  CQuenthHelper::setRecoveryUrl(currentUrl);
  if (CQuenthHelper::needToSaveSession() && CQuenthApp::CookieManager) {
    cookieVisitor->SetCurUrl(currentUrl);
    CQuenthApp::CookieManager->VisitUrlCookies(currentUrl, true, cookieVisitor.get());
  }
  if (source.find(L"if(typeof quenthApp !== \"undefined\") {") != std::wstring::npos) return;
  const std::wstring base = CPlatformUtils::GetBaseUrl(currentUrl);
  if (base.empty()) return;
  if (CQuenthHelper::launchInOlderApp(fmt::format(L"{}/common/meetingAS3/shell/shell.dwz{}", base, query))) {
    CloseAllBrowsers(true);
  }
}
