#include "app/QuenthBrowserClient.h"

#include "app/DemoMeeting.h"
#include "app/QuenthApp.h"
#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/RendererMessages.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/TaskExecutor.h"
#include "screen_dialog/ScreenShareDialogPresenter.h"

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_request.h"
#include "include/cef_task.h"

#include <cstdio>
#include <fmt/format.h>

namespace {
CQuenthBrowserClient* g_instance = nullptr;

constexpr const char* kLoginFormScript =
    "var registeredTab = document.getElementById(\"registeredTab\");if (registeredTab != undefined && registeredTab != "
    "null) {\tregisteredTab.click();}var remChkBox = document.getElementsByName(\"remember\");if (remChkBox != undefined "
    "&& remChkBox.length > 0) {\tfor (i = 0; i < remChkBox.length; ++i) {\t\tremChkBox[i].checked = true;\t}}";

const char* terminationText(cef_termination_status_t status) {
  switch (status) {
    case TS_ABNORMAL_TERMINATION: return "TerminationStatus::TS_ABNORMAL_TERMINATION";
    case TS_PROCESS_WAS_KILLED: return "TerminationStatus::TS_PROCESS_WAS_KILLED";
    case TS_PROCESS_CRASHED: return "TerminationStatus::TS_PROCESS_CRASHED";
    case TS_PROCESS_OOM: return "TerminationStatus::TS_PROCESS_OOM";
  }
  return "Unknown crash reason";
}

// Why a page did not load, in a sentence; the engine's own text for the rest.
std::string loadFailure(cef_errorcode_t code, const std::string& engineText) {
  switch (code) {
    case ERR_CONNECTION_REFUSED: return "the server refused the connection";
    case ERR_NAME_NOT_RESOLVED: return "the host name is not known";
    case ERR_TIMED_OUT: return "the server did not answer in time";
    case ERR_CONNECTION_RESET:
    case ERR_CONNECTION_CLOSED: return "the server closed the connection";
    case ERR_CONNECTION_FAILED: return "no connection to the server could be made";
    case ERR_CERT_AUTHORITY_INVALID: return "the server's certificate is not trusted";
    case ERR_TOO_MANY_REDIRECTS: return "the server redirected too many times";
    case ERR_UNSAFE_PORT: return "the browser engine does not open addresses on that port";
    case ERR_EMPTY_RESPONSE: return "the server sent an empty answer";
    case ERR_INVALID_RESPONSE: return "the server's answer is not HTTP";
    case ERR_FILE_NOT_FOUND: return "there is no such page";
    case ERR_INVALID_URL: return "the address is not a valid URL";
    case ERR_UNKNOWN_URL_SCHEME:
    case ERR_DISALLOWED_URL_SCHEME: return "the address's scheme cannot be opened here";
    default: break;
  }
  return engineText.empty() ? std::string("the load failed") : engineText;
}

void sendToRenderer(const CefRefPtr<CefBrowser>& browser, CefRefPtr<CefProcessMessage> message) {
  if (!browser || !message) return;
  if (auto frame = browser->GetMainFrame()) frame->SendProcessMessage(PID_RENDERER, message);
}
}  // namespace

CQuenthBrowserClient* CQuenthBrowserClient::GetInstance() { return g_instance; }

CQuenthBrowserClient::CQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary)
    : app(app), processType(type), cookieVisitor(new CCookieVisitor), visible(visible), primary(primary) {
  g_instance = this;
  setCurrent(this);
  CLogger::initLogging(0);
  CLogger::logString(kLogInfo, fmt::format("=== Browser Client Created (visible={}, primary={}) ===", visible, primary));
  CLogger::flushLog();
}

CQuenthBrowserClient::~CQuenthBrowserClient() {
  CLogger::logString(kLogInfo, fmt::format("=== Browser Client Destroyed (visible={}, primary={}) ===", visible, primary));
  CLogger::flushLog();
  g_instance = nullptr;
  setCurrent(nullptr);
  CLogger::deInitLogging();
  currentUrl.clear();
  cookieVisitor = nullptr;
  while (!browserList.empty()) browserList.pop_back();
}

CefRefPtr<CefAudioHandler> CQuenthBrowserClient::GetAudioHandler() {
  if (offlineRecordingMode) return this;
  return nullptr;
}

void CQuenthBrowserClient::setVisibility(bool visibleNow) {
  if (visibleNow) visible = true;
}

void CQuenthBrowserClient::OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) { makeWindowFullScreen(fullscreen); }

void CQuenthBrowserClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  browserList.push_back(browser);
  restoreSessionCookies();
  if (CPlatformUtils::showDebugTools() && browser && browser->GetHost()) {
    CefWindowInfo windowInfo;
    CefBrowserSettings settings;
    CefPoint inspectAt;
    browser->GetHost()->ShowDevTools(windowInfo, new CDevToolsClient, settings, inspectAt);
  }
}

void CQuenthBrowserClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  const size_t closed =
      std::erase_if(browserList, [&browser](const CefRefPtr<CefBrowser>& b) { return b && browser && b->IsSame(browser); });
  CDemoMeeting* demo = CDemoMeeting::active();
  if (demo != nullptr && closed > 0 && browser->GetMainFrame()) {
    const std::string news = demo->pageClosed(browser->GetMainFrame()->GetURL().ToString(), browserList.empty());
    if (!news.empty()) {
      std::fputs(news.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  if (!browserList.empty()) return;
  // The last page went (its window closed): its dialogs go too, or their modal run would keep
  // the program until they were answered.
  ScreenShareDialogPresenter::closeForExit();
  if (offlineRecordingMode) {
    sendToRenderer(browser, makeRendererMessage(TRendererMessage::stopOfflineRecording));
    // Lets the renderer finish the recording before the process goes, without holding the UI
    // thread meanwhile.
    CefRefPtr<CQuenthBrowserClient> self(this);
    CefPostDelayedTask(TID_UI, new CTaskExecutor([self] {
      if (self->browserList.empty()) self->afterLastBrowserClosed();
    }), kOfflineRecordingStopGraceMs);
    return;
  }
  afterLastBrowserClosed();
}

void CQuenthBrowserClient::afterLastBrowserClosed() {
  if (primary) {
    CefQuitMessageLoop();
  } else if (app != nullptr) {
    app->removeBrowserClient(this);
  }
}

void CQuenthBrowserClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
  if (!frame) return;
  currentUrl = frame->GetURL().ToWString();
  if (currentUrl != CefHelper::getStartupUrl(false)) frame->GetSource(this);
  frame->ExecuteJavaScript(kLoginFormScript, frame->GetURL(), 0);
}

void CQuenthBrowserClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                                       const CefString& errorText, const CefString& failedUrl) {
  if (errorCode == ERR_ABORTED || !frame) return;
  // Going back to an address that just failed would repeat the failure without end: a launch link
  // that cannot load falls back to the local start page, a failing start page is left alone.
  std::wstring failed = failedUrl.ToWString();
  std::wstring local = CefHelper::getStartupUrl(false);
  std::wstring target = CefHelper::getStartupUrl(true);
  if (target == failed) target = local;
  // The user sees only the start page come back: which link failed and why goes to standard
  // error and the log, its secrets masked.
  const std::string news = fmt::format(
      "cefquenth: {} did not load: {} (error {}); {}\n",
      CStringUtils::OneLogLine(CStringUtils::MaskUrlSecrets(failedUrl.ToString())),
      CStringUtils::OneLogLine(loadFailure(errorCode, errorText.ToString())), static_cast<int>(errorCode), failed == local ? "the start page stays as it is" : "showing the start page");
  std::fputs(news.c_str(), stderr);
  std::fflush(stderr);
  CLogger::logString(kLogError, news.substr(0, news.size() - 1));
  if (failed == local) return;
  frame->LoadURL(CefString(target));
}

bool CQuenthBrowserClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                          bool, bool) {
  std::string url = request ? request->GetURL().ToString() : std::string();
  if (url.find("pbMode=offline") != std::string::npos) {
    offlineRecordingMode = true;
    auto message = makeRendererMessage(TRendererMessage::currentUrlMsgId);
    if (message) message->GetArgumentList()->SetBool(0, offlineRecordingMode);
    sendToRenderer(browser, message);
  }
  auto port = makeRendererMessage(TRendererMessage::basePortValueMsgId);
  if (port) port->GetArgumentList()->SetInt(0, CefHelper::getBaseHttpPort());
  sendToRenderer(browser, port);
  // Local files stay out of the window, whatever the case of their scheme.
  return CMeetingUrls::isLocalFile(url);
}

bool CQuenthBrowserClient::OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                                            cef_window_open_disposition_t disposition, bool) {
  switch (disposition) {
    case CEF_WOD_UNKNOWN:
    case CEF_WOD_SINGLETON_TAB:
    case CEF_WOD_NEW_FOREGROUND_TAB:
    case CEF_WOD_NEW_BACKGROUND_TAB:
    case CEF_WOD_NEW_POPUP:
    case CEF_WOD_NEW_WINDOW:
    case CEF_WOD_OFF_THE_RECORD:
      openLinkInDefaultBrowser(targetUrl);
      return true;
    case CEF_WOD_IGNORE_ACTION:
      return true;
    default:
      return false;
  }
}

void CQuenthBrowserClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int,
                                                     const CefString&) {
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  std::string url = frame ? frame->GetURL().ToString() : std::string();
  int count = ++crashCount;
  // Meeting URLs carry the session; the log shows it masked.
  CLogger::logString(kLogFatal, fmt::format("Renderer crashed on {} reason {}, Crash Count = {}",
                                            CStringUtils::MaskUrlSecrets(url), terminationText(status), count));
  if (count > 3 || !frame) return;
  url = crashReloadUrl(frame->GetURL().ToString(), makeNoCacheValue());
  CLogger::logString(kLogFatal, fmt::format("Loading after crash at Url: {}", CStringUtils::MaskUrlSecrets(url)));
  frame->LoadURL(url);
}

void CQuenthBrowserClient::CloseAllBrowsers(bool force) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<CQuenthBrowserClient> self(this);
    CefPostTask(TID_UI, new CTaskExecutor([self, force] { self->CloseAllBrowsers(force); }));
    return;
  }
  for (const auto& browser : std::vector<CefRefPtr<CefBrowser>>(browserList)) {
    if (browser && browser->GetHost()) browser->GetHost()->CloseBrowser(force);
  }
}

void CQuenthBrowserClient::loadStartupPage() {
  if (browserList.empty() || !browserList.front()) return;
  if (auto frame = browserList.front()->GetMainFrame()) frame->LoadURL(CefString(CefHelper::getStartupUrl(false)));
}

void CQuenthBrowserClient::executeJs(const std::wstring& script) {
  if (browserList.empty() || !browserList.front()) return;
  if (auto frame = browserList.front()->GetMainFrame()) frame->ExecuteJavaScript(CefString(script), frame->GetURL(), 0);
}

std::wstring CQuenthBrowserClient::GetHostUrl() {
  if (browserList.empty() || !browserList.front()) return {};
  auto frame = browserList.front()->GetMainFrame();
  if (!frame) return {};
  std::wstring url = frame->GetURL().ToWString();
  if (url.size() <= 8) return url;
  size_t slash = url.find(L'/', 8);
  return slash == std::wstring::npos ? url : url.substr(0, slash);
}
