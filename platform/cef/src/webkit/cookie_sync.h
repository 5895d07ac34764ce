// Keeps the process's cookie store (CefCookieManager, the application's requests) and WebKit's
// cookie manager (the pages') in step: the application's changes are posted to WebKit on the UI
// thread, and after each change WebKit reports, the store takes WebKit's cookies.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "src/task_queue.h"

namespace cef_internal {

class CookieSync {
 public:
  // UI thread.
  CookieSync(WebKitCookieManager* manager, std::shared_ptr<TaskQueue> ui);
  ~CookieSync();
  CookieSync(const CookieSync&) = delete;
  CookieSync& operator=(const CookieSync&) = delete;

 private:
  static void OnChanged(WebKitCookieManager* manager, gpointer self);
  static void OnCookies(GObject* manager, GAsyncResult* result, gpointer self);

  WebKitCookieManager* manager_;
  std::shared_ptr<TaskQueue> ui_;
  // Answers that come after this object has gone find the flag cleared.
  std::shared_ptr<bool> alive_;
};

}  // namespace cef_internal
