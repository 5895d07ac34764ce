// The meeting page as the installer download sees it: its browsers and the script that shows the
// download's progress. The browser client is the page and registers itself while it lives, so the
// download needs nothing else of it. Used on the browser's UI thread.
#pragma once

#include "include/cef_browser.h"

#include <string>
#include <vector>

class IUpdatePage {
 public:
  // The registered page, or null.
  static IUpdatePage* current();

  virtual std::vector<CefRefPtr<CefBrowser>> getBrowserList() const = 0;
  virtual void executeJs(const std::wstring& script) = 0;

 protected:
  IUpdatePage() = default;
  ~IUpdatePage() = default;
  // The page registers itself when it is made and withdraws (null) when it goes.
  static void setCurrent(IUpdatePage* page);
};
