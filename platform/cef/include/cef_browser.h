// A browser (one page with its main frame) and, in the browser process, its host.
#pragma once

#include "include/cef_base.h"
#include "include/cef_frame.h"
#include "include/cef_request_context.h"
#include "include/cef_values.h"

class CefBrowserHost;
class CefClient;

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  // nullptr in a renderer.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool IsLoading() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Browser process, any thread: the browser is created on the UI thread later, which raises
  // OnAfterCreated, starts its renderer and loads the URL. False outside the browser process or
  // without a client.
  static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                            const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extra_info,
                            CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Any thread. On the UI thread later: DoClose, then OnBeforeClose. There is no window to wait
  // for and no page that could refuse, so the close completes whatever DoClose answers or
  // force_close says.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
  // There is no window to show them in: the tools count as open (HasDevTools) and the client is
  // held until CloseDevTools or the browser's close.
  virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
};
