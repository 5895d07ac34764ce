// A browser whose main frame keeps every process message sent to the renderer, whole.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

#include <vector>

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
  void SendProcessMessage(cef_process_id_t, CefRefPtr<CefProcessMessage> message) override { sent.push_back(message); }
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest>, CefRefPtr<CefURLRequestClient>) override {
    return nullptr;
  }

  std::vector<CefRefPtr<CefProcessMessage>> sent;

 private:
  CefBrowser* browser_;
  IMPLEMENT_REFCOUNTING(RecordingFrame);
};

class RecordingBrowser : public CefBrowser, public CefBrowserHost {
 public:
  RecordingBrowser() : frame(new RecordingFrame(this)) {}
  bool IsValid() override { return true; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame; }
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool) override {}
  CefRefPtr<CefClient> GetClient() override { return nullptr; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  CefWindowHandle GetWindowHandle() override { return nullptr; }
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }

  CefRefPtr<RecordingFrame> frame;

 private:
  IMPLEMENT_REFCOUNTING(RecordingBrowser);
};
