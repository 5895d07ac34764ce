#include "media/ScreenShare.h"

#include <mutex>

namespace {
std::mutex g_mutex;
MacScreenCameraManager::DialogPresenter g_presenter;
}  // namespace

void MacScreenCameraManager::setDialogPresenter(DialogPresenter presenter) {
  std::lock_guard lock(g_mutex);
  g_presenter = std::move(presenter);
}

void MacScreenCameraManager::ShowScreenSharingDialog(CefRefPtr<CefBrowser> browser) {
  DialogPresenter presenter;
  {
    std::lock_guard lock(g_mutex);
    presenter = g_presenter;
  }
  if (presenter) presenter(*this, browser);
}
