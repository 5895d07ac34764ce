// The screen-camera handler on the platform's capture engine, as the page tests set it up.
#pragma once

#include "PageFixture.h"

#include "extensions/HandlerScreenCameraApp.h"
#include "extensions/MacScreenCameraManagerJsExtHandler.h"
#include "extensions/MacScreenShareSession.h"

#include <vector>

namespace pagetest {

// Its shares send encoded video through `meeting` when one is given.
inline CefRefPtr<MacScreenCameraManagerJsExtHandler> platformScreenHandler(
    IScreenShareHost* host, CefRefPtr<CMeetingConnJsExtHandler> meeting = nullptr) {
  CefRefPtr<MacScreenCameraManagerJsExtHandler> handler(new MacScreenCameraManagerJsExtHandler(nullptr));
  handler->setScreenShareHost(host);
  handler->setScreenShareSessionFactory(
      CMacScreenShareSession::factory(std::make_shared<CHandlerScreenCameraApp>(meeting, nullptr, nullptr)));
  return handler;
}

inline std::vector<TExtension> screenExtensions(CefRefPtr<CJsExtHandler> handler) {
  return {{"ScreenCameraManager", resourceText("ScreenCameraManager.js"), handler},
          {"ScreenCamera", resourceText("ScreenCamera.js"), handler}};
}

}  // namespace pagetest
