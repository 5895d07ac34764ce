// Handler of the "gatewayMgr" extension.
#pragma once

#include "extensions/JsExtHandler.h"

class CQuenthApp;

class CGatewayMgrJsExtHandler : public CJsExtHandler {
 public:
  static CGatewayMgrJsExtHandler* createGatewayMgrJsExtHandler(CQuenthApp* app) { return new CGatewayMgrJsExtHandler(app); }

 protected:
  explicit CGatewayMgrJsExtHandler(CQuenthApp* app) : app_(app) {}

 private:
  [[maybe_unused]] CQuenthApp* app_;
  IMPLEMENT_REFCOUNTING(CGatewayMgrJsExtHandler);
};
