// The browser client's handlers of the page's own services: data fetch, log, the demo's report,
// session and recovery, the legacy view, cookies, refresh tokens and process monitoring.
#include "app/QuenthApp.h"
#include "app/DemoMeeting.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/PageLogLimiter.h"
#include "app_base/StringUtils.h"
#include "app_services/QuenthHelper.h"
#include "app_services/TaskExecutor.h"

#include "include/cef_task.h"

#include <cstdio>
#include <string>

namespace {
void postToUi(std::function<void()> fn) { CefPostTask(TID_UI, new CTaskExecutor(std::move(fn))); }
}  // namespace

bool CQuenthBrowserClient::onDataForUrl(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  CefRefPtr<CQuenthBrowserClient> self(this);
  postToUi([self, identifier = args.wstring(0), url = args.wstring(1)] { self->DoDownload(identifier, url); });
  if (app != nullptr) app->stopLocalConnection();
  return true;
}

bool CQuenthBrowserClient::onAddToLog(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  CPageLogLimiter::shared().log(browser ? browser->GetIdentifier() : 0, static_cast<TLogLevel>(args.integer(0)),
                                CStringUtils::OneLogLine(args.string(1)));
  return true;
}

bool CQuenthBrowserClient::onDemoMeetingReport(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (CDemoMeeting* demo = CDemoMeeting::active()) {
    // What changed is told at once, not only in the summary.
    std::string news;
    demo->takeReport(args.string(0), &news);
    if (!news.empty()) {
      std::fputs(news.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  return true;
}

bool CQuenthBrowserClient::onSaveSession(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  CQuenthHelper::setSessionNeedsSaving();
  return true;
}

bool CQuenthBrowserClient::onLoadStartupPage(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  CefRefPtr<CQuenthBrowserClient> self(this);
  postToUi([self] { self->loadStartupPage(); });
  return true;
}

bool CQuenthBrowserClient::onRecoveryUrl(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  CQuenthHelper::setRecoveryUrl(args.wstring(0));
  return true;
}

bool CQuenthBrowserClient::onSwitchToLegacyView(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  const bool closeAfter = args.boolean(1);
  if (CQuenthHelper::launchInOlderApp(args.wstring(0)) && closeAfter) CloseAllBrowsers(true);
  return true;
}

bool CQuenthBrowserClient::onCloseRecordingApp(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  CloseAllBrowsers(true);
  return true;
}

bool CQuenthBrowserClient::onClearCookies(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  if (CQuenthApp::CookieManager) CQuenthApp::CookieManager->DeleteCookies(CefString(), CefString(), nullptr);
  return true;
}

bool CQuenthBrowserClient::onClearCookieForDomain(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  // The argument is required by the message's row: an empty URL would clear every cookie.
  if (CQuenthApp::CookieManager) CQuenthApp::CookieManager->DeleteCookies(args.string(0), CefString(), nullptr);
  return true;
}

bool CQuenthBrowserClient::onValidateRefreshToken(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  CefRefPtr<CQuenthBrowserClient> self(this);
  postToUi([self] { self->ValidateRefreshToken(); });
  return true;
}

bool CQuenthBrowserClient::onSaveRefreshToken(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  CQuenthHelper::setSaveRefreshToken();
  return true;
}

bool CQuenthBrowserClient::onStartProcessMonitoring(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  processMonitoring = true;
  return true;
}

bool CQuenthBrowserClient::onStopProcessMonitoring(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  processMonitoring = false;
  return true;
}
