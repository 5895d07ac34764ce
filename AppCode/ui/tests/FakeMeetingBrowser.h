// A meeting browser for the palette tests: its host's window handle stands for the meeting
// window, and its main frame keeps the process messages sent to the renderer.
#pragma once

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

#include <string>
#include <utility>
#include <vector>

using TSentMessages = std::vector<std::pair<std::string, std::string>>;

class FakeMainFrame : public CefFrame {
 public:
  FakeMainFrame(CefBrowser* browser, TSentMessages& sent, std::vector<std::pair<int, int>>& ints)
      : browser_(browser), sent_(sent), ints_(ints) {}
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
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (args->GetType(0) == VTYPE_INT) {
      sent_.emplace_back(message->GetName().ToString(), std::string());
      ints_.emplace_back(args->GetInt(0), args->GetInt(1));
    } else {
      sent_.emplace_back(message->GetName().ToString(), args->GetString(0).ToString());
    }
  }
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest>, CefRefPtr<CefURLRequestClient>) override {
    return nullptr;
  }

 private:
  CefBrowser* browser_;
  TSentMessages& sent_;
  std::vector<std::pair<int, int>>& ints_;
  IMPLEMENT_REFCOUNTING(FakeMainFrame);
};

class FakeMeetingBrowser : public CefBrowser, public CefBrowserHost {
 public:
  explicit FakeMeetingBrowser(void* handle) : handle_(handle), frame_(new FakeMainFrame(this, sent, ints)) {}
  // Name and first argument of every message sent, in order; for messages with integer
  // arguments, the first two of them.
  TSentMessages sent;
  std::vector<std::pair<int, int>> ints;
  bool hasMainFrame = true;

  bool IsValid() override { return true; }
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override { return hasMainFrame ? frame_ : nullptr; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_; }

  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool) override {}
  CefRefPtr<CefClient> GetClient() override { return nullptr; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  CefWindowHandle GetWindowHandle() override { return handle_; }
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&, const CefPoint&) override {}
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }

 private:
  void* handle_;
  CefRefPtr<FakeMainFrame> frame_;
  IMPLEMENT_REFCOUNTING(FakeMeetingBrowser);
};
