// The share dialog's side of the screen-camera handler: the request to the browser process and
// the result for the page's callback.
#include "extensions/ScreenCameraManagerJsExtHandler.h"

#include "app_base/Logger.h"
#include "extensions/BrowserMessage.h"
#include "app_base/StringUtils.h"
#include "app_services/CefContextManager.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/TaskExecutor.h"

#include <fmt/format.h>

#include <algorithm>

namespace {
CefRefPtr<CefListValue> listOf(const std::vector<std::wstring>& names) {
  auto list = CefListValue::Create();
  for (size_t i = 0; i < names.size(); ++i) list->SetString(i, names[i]);
  return list;
}

const char* typeName(NsQuenth::CaptureType type) {
  switch (type) {
    case NsQuenth::kScreen:
      return "Screen";
    case NsQuenth::kWindows:
      return "Windows";
    case NsQuenth::kApplications:
      return "Applications";
    case NsQuenth::kSecureDesktop:
      return "SecureDesktop";
    default:
      return "None";
  }
}
}  // namespace

bool CScreenCameraManagerJsExtHandler::requestShareDialog(bool offerOptimizeOption, bool engineScreenShare,
                                                          bool thirdFlag) {
  CBrowserMessage message(TBrowserMessage::showShareDialog);
  if (!message.created()) return true;
  int disabled = 0;
  if (!getShareTypeState(NsQuenth::kScreen)) disabled |= kNoScreen;
  if (!getShareTypeState(NsQuenth::kApplications)) disabled |= kNoApplications;
  if (!getShareTypeState(NsQuenth::kWindows)) disabled |= kNoWindows;
  if (disabled == (kNoScreen | kNoApplications | kNoWindows)) {
    // Nothing could be chosen: the page hears "None" without a dialog.
    execShareDialogCallback(NsQuenth::kNone, false, false, false, thirdFlag);
    return true;
  }
  if (std::find(blacklist.begin(), blacklist.end(), kOwnApplicationName) == blacklist.end()) {
    blacklist.emplace_back(kOwnApplicationName);
  }
  message.list(listOf(blacklist)).list(listOf(whitelist)).integer(disabled);
  message.boolean(offerOptimizeOption).boolean(engineScreenShare).send();
  return true;
}

void CScreenCameraManagerJsExtHandler::execShareDialogCallback(NsQuenth::CaptureType type, bool fullScreen,
                                                               bool shareSystemAudio, bool optimizeForVideo,
                                                               bool /*engineScreenShare: not passed on*/) {
  if (!pendingDialog_) return;
  const TScreenShareDialogCallbackInfo pending = *pendingDialog_;
  const bool useCefSS = CPlatformUtils::getValuesFromCfg(L"ScreenShare", L"useCEFSS") == L"true";
  CefRefPtr<CTaskExecutor> task(new CTaskExecutor([this, pending, type, fullScreen, shareSystemAudio, optimizeForVideo,
                                                   useCefSS] {
    if (pending.function && pending.function->IsFunction()) {
      CefContextManager guard(pending.context);
      if (guard.entered) {
        CefV8ValueList args{CefV8Value::CreateString(typeName(type)), CefV8Value::CreateBool(fullScreen),
                            CefV8Value::CreateBool(shareSystemAudio), CefV8Value::CreateBool(optimizeForVideo)};
        if (useCefSS) args.push_back(CefV8Value::CreateBool(true));
        pending.function->ExecuteFunction(nullptr, args);
      }
    }
    pendingDialog_.reset();
  }));
  // A result that cannot reach the page still ends the request, so that the next one is taken.
  if (!pending.taskRunner || !pending.taskRunner->PostTask(task)) {
    CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", "execShareDialogCallback",
                                              static_cast<int>(type)));
    pendingDialog_.reset();
  }
}
