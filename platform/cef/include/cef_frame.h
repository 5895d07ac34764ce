// One frame of a browser. In the browser process it loads URLs, runs scripts and sends messages
// to the renderer; in a renderer it holds the script context and sends messages to the browser.
#pragma once

#include <cstdint>

#include "include/cef_base.h"
#include "include/cef_process_message.h"
#include "include/cef_string_visitor.h"
#include "include/cef_v8.h"

class CefBrowser;
class CefRequest;
class CefURLRequest;
class CefURLRequestClient;
class CefV8Context;

class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  virtual CefString GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Browser process: starts a navigation. Ignored in a renderer.
  virtual void LoadURL(const CefString& url) = 0;
  // Browser process: hands the script to the page (recorded; there is no script engine).
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
  // Browser process: delivers the current document's source text to the visitor, later, on the
  // UI thread.
  virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
  // Renderer only: the context of the current document (nullptr in the browser process).
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  // Browser process: to PID_RENDERER; renderer: to PID_BROWSER. The message is copied when sent.
  virtual void SendProcessMessage(cef_process_id_t target_process, CefRefPtr<CefProcessMessage> message) = 0;
  // Browser process: starts the request (see CefURLRequest::Create) with the cookies of the
  // browser's store that match its URL; the client is called on the calling thread. nullptr in a
  // renderer, and where CefURLRequest::Create gives none.
  virtual CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefURLRequestClient> client) = 0;
};
