#include "extensions/MacScreenShareSession.h"

namespace {
// The first argument of the manager's result call: the result comes from the dialog.
constexpr int kFromDialog = 1;
}  // namespace

TScreenShareSessionFactory CMacScreenShareSession::factory(std::shared_ptr<IScreenCameraApp> app) {
  return [app](bool bitmapOnly, bool gateway) -> std::unique_ptr<IScreenShareSession> {
    return std::make_unique<CMacScreenShareSession>(app, bitmapOnly, gateway);
  };
}

CMacScreenShareSession::CMacScreenShareSession(std::shared_ptr<IScreenCameraApp> app, bool bitmapOnly, bool gateway)
    : app_(std::move(app)) {
  manager_.camera = std::make_unique<CScreenCamera>(app_.get(), bitmapOnly, gateway);
}

CMacScreenShareSession::~CMacScreenShareSession() {
  // Capture ends before the manager the engine reads goes.
  if (manager_.camera) manager_.camera->stop();
}

void CMacScreenShareSession::prepare(IScreenCameraConsumer* consumer, const std::vector<std::wstring>& allowList,
                                     const std::vector<std::wstring>& denyList) {
  CScreenCamera& camera = *manager_.camera;
  camera.setConsumer(consumer);
  camera.setCameraManager(&manager_);
  camera.ClearDesiredWindowInfoList();
  camera.ClearDesiredApplicationInfoList();
  manager_.SetApplicationWhitelist(allowList);
  manager_.SetApplicationBlacklist(denyList);
}

void CMacScreenShareSession::applyDialogResult(const TScreenShareDialogResult& result) {
  manager_.RefreshWindowAndAppLists();
  long displays = 0;
  manager_.GetTopmostWindowList(&displays);
  manager_.ScreenDialogResult(kFromDialog, result.captureType, result.applications, result.windows, result.fullScreen,
                              result.windowSharingDisplay);
}

void CMacScreenShareSession::applyEngineShareResult(const TScreenShareDialogResult& result) {
  // The desktop's window listing is this platform's shareable content, read when the lists are
  // refreshed.
  applyDialogResult(result);
  CScreenCamera& camera = *manager_.camera;
  const NsQuenth::CaptureType type = camera.captureType();
  if (type == NsQuenth::kScreen) return;
  if (type == NsQuenth::kSecureDesktop && manager_.denyList.empty()) return;
  camera.CreateCurrentWindowList(true, true);
  camera.ShowAndBringSharedWindowsToFront();
}
