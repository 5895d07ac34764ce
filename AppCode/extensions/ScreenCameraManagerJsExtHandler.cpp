#include "extensions/ScreenCameraManagerJsExtHandler.h"

#include <fmt/format.h>

void CScreenCameraManagerJsExtHandler::execShareDialogCallback(NsQuenth::CaptureType type, bool fullScreen,
                                                               bool shareSystemAudio, bool optimizeForVideo,
                                                               bool engineScreenShare) {
  shareDialogCallback_.post("execShareDialogCallback", fmt::format("{}", static_cast<int>(type)), [=] {
    return CefV8ValueList{CefV8Value::CreateInt(type), CefV8Value::CreateBool(fullScreen),
                          CefV8Value::CreateBool(shareSystemAudio), CefV8Value::CreateBool(optimizeForVideo),
                          CefV8Value::CreateBool(engineScreenShare)};
  });
}
