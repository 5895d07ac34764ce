// The browser client's base dispatcher of the page's process messages.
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

bool CQuenthBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, cef_process_id_t,
                                                    CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  CefRefPtr<CQuenthBrowserClient> self(this);
  auto post = [](std::function<void()> fn) { CefPostTask(TID_UI, new CTaskExecutor(std::move(fn))); };

  if (name == "getDataForUrlMsg") {
    std::wstring identifier = args->GetString(0).ToWString();
    std::wstring url = args->GetString(1).ToWString();
    post([self, identifier, url] { self->DoDownload(identifier, url); });
    if (app != nullptr) app->stopLocalConnection();
  } else if (name == "addToLog") {
    if (args->GetSize() == 2) {
      CPageLogLimiter::shared().log(browser ? browser->GetIdentifier() : 0, static_cast<TLogLevel>(args->GetInt(0)),
                                    CStringUtils::OneLogLine(args->GetString(1).ToString()));
    }
  } else if (name == CDemoMeeting::kReportMessage) {
    if (CDemoMeeting* demo = CDemoMeeting::active(); demo != nullptr && args->GetSize() == 1 && args->GetType(0) == VTYPE_STRING) {
      // What changed is told at once, not only in the summary.
      std::string news;
      demo->takeReport(args->GetString(0).ToString(), &news);
      if (!news.empty()) {
        std::fputs(news.c_str(), stderr);
        std::fflush(stderr);
      }
    }
  } else if (name == "saveSessionMsg") {
    CQuenthHelper::setSessionNeedsSaving();
  } else if (name == "loadStartupPage") {
    post([self] { self->loadStartupPage(); });
  } else if (name == "recoveryUrlMsg") {
    CQuenthHelper::setRecoveryUrl(args->GetString(0).ToWString());
  } else if (name == "switchToOrvaneView" || name == "switchToVintrelView") {
    // The meeting page's extension sends the second name.
    const bool closeAfter = args->GetBool(1);
    if (CQuenthHelper::launchInOlderApp(args->GetString(0).ToWString()) && closeAfter) CloseAllBrowsers(true);
  } else if (name == "closeRecordingApp") {
    CloseAllBrowsers(true);
  } else if (name == "clearCookies") {
    if (CQuenthApp::CookieManager) CQuenthApp::CookieManager->DeleteCookies(CefString(), CefString(), nullptr);
  } else if (name == "clearCookieForDomain") {
    if (CQuenthApp::CookieManager) CQuenthApp::CookieManager->DeleteCookies(args->GetString(0), CefString(), nullptr);
  } else if (name == "validateRefreshToken") {
    post([self] { self->ValidateRefreshToken(); });
  } else if (name == "saveRefreshToken") {
    CQuenthHelper::setSaveRefreshToken();
  } else if (name == "startProcessMonitoring") {
    processMonitoring = true;
  } else if (name == "stopProcessMonitoring") {
    processMonitoring = false;
  } else {
    return false;
  }
  return true;
}
