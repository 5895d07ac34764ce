#include "screen_dialog/CaptureTypeResult.h"

#include "app_base/RendererMessages.h"

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace {
CefRefPtr<CefListValue> flagList(const std::vector<int>& flags) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < flags.size(); ++i) list->SetInt(i, flags[i]);
  return list;
}

enum TArgument : size_t {
  kType = 0,
  kApps = 1,
  kWindows = 2,
  kFullScreen = 3,
  kDisplay = 4,
  kSystemAudio = 5,
  kOptimizeForVideo = 6,
  kPageCapture = 7,
};
}  // namespace

void TCaptureTypeResult::send(CefRefPtr<CefBrowser> browser) const {
  if (!browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame) return;
  CefRefPtr<CefProcessMessage> message = makeRendererMessage(TRendererMessage::captureType);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(kType, captureType);
  args->SetList(kApps, flagList(apps));
  args->SetList(kWindows, flagList(windows));
  args->SetBool(kFullScreen, fullScreen);
  args->SetInt(kDisplay, display);
  if (argumentCount > kNoPermissionArguments) {
    args->SetBool(kSystemAudio, systemAudio);
    args->SetBool(kOptimizeForVideo, optimizeForVideo);
  }
  if (argumentCount > kCancelArguments) args->SetBool(kPageCapture, pageCapture);
  frame->SendProcessMessage(PID_RENDERER, message);
}
