// The screen share of this platform: the capture engine and the manager of what can be shared
// (media_screen), the manager owning the engine.
#pragma once

#include "extensions/ScreenShareSession.h"

#include "media_screen/IScreenCameraApp.h"
#include "media_screen/MacScreenCameraManager.h"

#include <memory>

class CMacScreenShareSession : public IScreenShareSession {
 public:
  // `app` is what the engine asks of the application; it outlives every session the factory makes.
  static TScreenShareSessionFactory factory(std::shared_ptr<IScreenCameraApp> app);

  CMacScreenShareSession(std::shared_ptr<IScreenCameraApp> app, bool bitmapOnly, bool gateway);
  ~CMacScreenShareSession() override;

  IScreenCamera& camera() override { return *manager_.camera; }
  void prepare(IScreenCameraConsumer* consumer, const std::vector<std::wstring>& allowList,
               const std::vector<std::wstring>& denyList) override;
  void applyDialogResult(const TScreenShareDialogResult& result) override;
  void applyEngineShareResult(const TScreenShareDialogResult& result) override;
  void setGatewayMode(bool gateway) override { manager_.camera->setGatewayMode(gateway); }
  void setUseCefSS(bool engineScreenShare) override { manager_.camera->setUseCefSS(engineScreenShare); }
  void enableAudioSharing() override { manager_.camera->enableAudioSharing(); }

  MacScreenCameraManager& manager() { return manager_; }

 private:
  const std::shared_ptr<IScreenCameraApp> app_;
  MacScreenCameraManager manager_;
};
