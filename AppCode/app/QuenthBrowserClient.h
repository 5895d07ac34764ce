// The browser-process client of the engine: the list of open browsers, creation and closing,
// navigation and load handling, renderer crashes, and small services for the other parts
// (closing all browsers, the start page, running a script in the page, the host URL).
#pragma once

#include "app_base/MeetingUrls.h"
#include "app_base/MessageArguments.h"
#include "app_base/ProcessType.h"
#include "app_services/CookieVisitor.h"
#include "app_update/UpdatePage.h"

#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_string_visitor.h"
#include "include/cef_urlrequest.h"

#include <atomic>
#include <string>
#include <vector>

class CQuenthApp;

// The meeting-URL rules (checkRecoveryUrlForReconnect, crashReloadUrl, cacheBustedUrl,
// makeNoCacheValue) are the client's through CMeetingUrls.
class CQuenthBrowserClient : public CMeetingUrls,
                             public CefClient,
                             public CefDisplayHandler,
                             public CefLifeSpanHandler,
                             public CefLoadHandler,
                             public CefRequestHandler,
                             public CefStringVisitor,
                             public CefKeyboardHandler,
                             public CefDownloadHandler,
                             public CefContextMenuHandler,
                             public CefDialogHandler,
                             public CefAudioHandler,
                             public CefResourceRequestHandler,
                             public IUpdatePage {
 public:
  // After the last browser closes in offline recording mode, the renderer gets this long to finish
  // the recording before the process quits (a delayed task; the UI thread keeps running).
  static constexpr int64_t kOfflineRecordingStopGraceMs = 1000;

  // Always the platform client.
  static CQuenthBrowserClient* createQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary);
  static CQuenthBrowserClient* GetInstance();

  // CefClient
  CefRefPtr<CefAudioHandler> GetAudioHandler() override;
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  virtual void setVisibility(bool visible);
  // CefDisplayHandler
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  // CefDialogHandler
  bool OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&, const CefString&,
                    const std::vector<CefString>&, const std::vector<CefString>&, const std::vector<CefString>&,
                    CefRefPtr<CefFileDialogCallback>) override {
    return false;
  }
  // CefLifeSpanHandler
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser>) override { return false; }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool, bool, bool) override {}
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;
  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool userGesture, bool isRedirect) override;
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                        cef_window_open_disposition_t disposition, bool userGesture) override;
  bool OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t, const CefString&, CefRefPtr<CefSSLInfo>,
                          CefRefPtr<CefCallback>) override {
    return false;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int errorCode,
                                 const CefString& errorString) override;
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>, bool, bool, const CefString&,
                                                                 bool&) override {
    return this;
  }
  bool OnSelectClientCertificate(CefRefPtr<CefBrowser>, bool, const CefString&, int, const X509CertificateList&,
                                 CefRefPtr<CefSelectClientCertificateCallback>) override {
    return false;
  }
  // CefResourceRequestHandler: once asked to, every response and redirect may carry a refresh token.
  bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response) override;
  void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response, CefString& newUrl) override;
  // CefDownloadHandler: the user picks where to save.
  bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item, const CefString& suggestedName,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  // CefKeyboardHandler: Escape leaves full screen; the event always goes on to the page.
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent,
                     bool* isKeyboardShortcut) override;
  // CefStringVisitor: the source of a loaded page, scanned for a hand-over to the legacy application.
  void Visit(const CefString& source) override;
  // CefAudioHandler: the platform client relays the page's audio.
  void OnAudioStreamStarted(CefRefPtr<CefBrowser>, const CefAudioParameters&, int) override {}
  void OnAudioStreamPacket(CefRefPtr<CefBrowser>, const float**, int, int64_t) override {}
  void OnAudioStreamStopped(CefRefPtr<CefBrowser>) override {}
  void OnAudioStreamError(CefRefPtr<CefBrowser>, const CefString&) override {}

  virtual void openLinkInDefaultBrowser(const CefString& url) = 0;
  virtual void makeWindowFullScreen(bool) {}
  virtual bool isFullScreen() { return false; }

  std::vector<CefRefPtr<CefBrowser>> getBrowserList() const override { return browserList; }
  // The page's data fetch: a GET of the URL with the page's cookies, handed to handleDataForUrl.
  void DoDownload(std::wstring identifier, std::wstring url);
  // Asks the meeting server whether the stored refresh token is still good.
  void ValidateRefreshToken();
  // Stores the response's "extra" header as the URL's refresh token and saves the URL's cookies.
  void SaveRefreshToken(const std::wstring& url, CefRefPtr<CefResponse> response);
  // Puts the session cookies of the credential store back into the engine's cookie store.
  void restoreSessionCookies();
  bool isProcessMonitoring() const { return processMonitoring; }
  // The script that hands fetched data to the page; the identifier is written as a script string.
  static std::wstring dataForUrlScript(const std::wstring& identifier, const std::wstring& data);
  // Whether `url` has the scheme, host and port of `hostUrl`.
  static bool isSameOrigin(const std::wstring& url, const std::wstring& hostUrl);
  // Any thread.
  void CloseAllBrowsers(bool force);
  void loadStartupPage();
  void executeJs(const std::wstring& script) override;
  std::wstring GetHostUrl();
  // The URL of the last frame whose load ended.
  const std::wstring& getCurrentUrl() const { return currentUrl; }
  bool isOfflineRecordingMode() const { return offlineRecordingMode; }
  int getCrashCount() const { return crashCount; }

 protected:
  CQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary);
  ~CQuenthBrowserClient() override;
  // Quits the loop (primary client) or leaves the application; a browser opened meanwhile
  // keeps the client.
  void afterLastBrowserClosed();

  // Handlers of the page's own services among the renderer's messages (app_base/BrowserMessages.h);
  // the platform client dispatches to them. The arguments fit the message's row.
  bool onDataForUrl(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onAddToLog(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onDemoMeetingReport(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSaveSession(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onLoadStartupPage(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onRecoveryUrl(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSwitchToLegacyView(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onCloseRecordingApp(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onClearCookies(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onClearCookieForDomain(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onValidateRefreshToken(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSaveRefreshToken(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onStartProcessMonitoring(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onStopProcessMonitoring(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);

  std::atomic<int> crashCount{0};
  std::vector<CefRefPtr<CefBrowser>> browserList;
  CQuenthApp* app;
  TProcessType processType;
  bool offlineRecordingMode = false;
  bool processMonitoring = false;
  CefRefPtr<CCookieVisitor> cookieVisitor;
  bool visible = false;
  bool primary = false;
  std::wstring currentUrl;

  IMPLEMENT_REFCOUNTING(CQuenthBrowserClient);
};

// The engine client of the developer-tools window: no handlers of its own.
class CDevToolsClient : public CefClient {
  IMPLEMENT_REFCOUNTING(CDevToolsClient);
};
