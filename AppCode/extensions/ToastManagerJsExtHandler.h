// Handler of the "ToastManager" and "ToastWindow" extensions: the page asks the browser process
// to show and remove toasts, gets an id for each, and hears their clicks through its event
// handler. Every native call carries a script object of the extension scripts first (the toast
// window object for the ToastWindow functions). Renderer thread only.
#pragma once

#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"
#include "extensions/ToastTypes.h"

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CQuenthApp;

class CToastManagerJsExtHandler : public CJsExtHandler, public IToastEventConsumer {
 public:
  static CToastManagerJsExtHandler* createToastManagerJsExtHandler(CQuenthApp* app);

  // Drops the toast windows that are gone, then dispatches.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // Post the page's event handler with (id, part name) or (id, "toastTimedOut").
  void toastClicked(unsigned id, TClickSource source) override;
  virtual bool initToastManager() = 0;
  // The toast's id, 0 when it could not be asked for.
  virtual unsigned createToast(std::wstring title, std::wstring message, bool messageClickable,
                               std::wstring firstButtonLabel, std::wstring secondButtonLabel, TToastIcon icon,
                               std::optional<std::chrono::milliseconds> period) = 0;
  virtual bool removeToast(int id) = 0;
  void toastTimedOut(unsigned id) override;

  TJsCallback& eventHandler() { return eventHandler_; }

 protected:
  explicit CToastManagerJsExtHandler(CQuenthApp* app);

 private:
  struct ToastText;
  void addFunctions();
  unsigned createFromPage(const JsArguments& args, const char* function, bool timed);
  int closeAllToasts();
  unsigned visibleToastCount() const;

  [[maybe_unused]] CQuenthApp* app_;
  // Toast windows this handler owns; on this platform the toasts live in the browser process
  // and are addressed by id, so both stay empty.
  std::map<unsigned, std::unique_ptr<IToastWindow>> toastWindows_;
  std::list<unsigned> toastOrder_;
  TJsCallback eventHandler_;
  IMPLEMENT_REFCOUNTING(CToastManagerJsExtHandler);
};
