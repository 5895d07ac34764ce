// A browser that records instead of rendering: its main frame keeps every process message sent
// to the renderer, whole, and tells an optional observer of each. Its host's window handle can
// stand for a window; without a main frame it stands for a browser being torn down.
#pragma once

#include <functional>
#include <vector>

// The types the doubles hand back as null references are complete here: a reference's
// destructor calls into its type.
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"
#include "include/cef_string_visitor.h"
#include "include/cef_urlrequest.h"
#include "include/cef_v8.h"

namespace cef_testing {

class RecordingFrame : public CefFrame {
 public:
  explicit RecordingFrame(CefBrowser* browser) : browser_(browser) {}
  bool IsValid() override { return true; }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return ""; }
  CefString GetIdentifier() override { return "main"; }
  CefString GetURL() override { return ""; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(cef_process_id_t, CefRefPtr<CefProcessMessage> message) override {
    sent.push_back(message);
    if (onSent) onSent(message);
  }
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest>, CefRefPtr<CefURLRequestClient>) override {
    return nullptr;
  }

  std::vector<CefRefPtr<CefProcessMessage>> sent;
  std::function<void(CefRefPtr<CefProcessMessage>)> onSent;

 private:
  CefBrowser* browser_;  // the browser owns the frame
  IMPLEMENT_REFCOUNTING(RecordingFrame);
};

class RecordingBrowser : public CefBrowser, public CefBrowserHost {
 public:
  explicit RecordingBrowser(void* windowHandle = nullptr)
      : frame(new RecordingFrame(this)), windowHandle_(windowHandle) {}
  bool IsValid() override { return true; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override { return hasMainFrame ? frame : nullptr; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame; }
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool) override {}
  CefRefPtr<CefClient> GetClient() override { return nullptr; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  CefWindowHandle GetWindowHandle() override { return windowHandle_; }
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }

  CefRefPtr<RecordingFrame> frame;
  bool hasMainFrame = true;

 private:
  void* windowHandle_;
  IMPLEMENT_REFCOUNTING(RecordingBrowser);
};

}  // namespace cef_testing
