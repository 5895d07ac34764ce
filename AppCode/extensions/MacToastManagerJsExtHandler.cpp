#include "extensions/MacToastManagerJsExtHandler.h"

#include "extensions/BrowserMessage.h"

namespace {
// Ids of the process's toasts, from 1, never reused; renderer thread only.
unsigned g_ToastIdSrc = 1;
}  // namespace

// The base's factory lives beside the platform class it makes, so the base never names it.
CToastManagerJsExtHandler* CToastManagerJsExtHandler::createToastManagerJsExtHandler(CQuenthApp* app) {
  return new MacToastManagerJsExtHandler(app);
}

bool MacToastManagerJsExtHandler::initToastManager() {
  CBrowserMessage(TBrowserMessage::inittoastmanager).send();
  return true;
}

unsigned MacToastManagerJsExtHandler::createToast(std::wstring title, std::wstring message, bool messageClickable,
                                                  std::wstring firstButtonLabel, std::wstring secondButtonLabel,
                                                  TToastIcon, std::optional<std::chrono::milliseconds> period) {
  CBrowserMessage toast(TBrowserMessage::createToast);
  if (!toast.created()) return 0;
  const int periodMs = period ? static_cast<int>(period->count()) : 0;
  const unsigned id = g_ToastIdSrc++;
  toast.string(title).string(message).boolean(messageClickable).string(firstButtonLabel).string(secondButtonLabel);
  toast.integer(periodMs).integer(static_cast<int>(id)).send();
  return id;
}

bool MacToastManagerJsExtHandler::removeToast(int id) {
  CBrowserMessage message(TBrowserMessage::removeToast);
  if (!message.created()) return false;
  message.integer(id).send();
  return true;
}
