#include "extensions/CameraMgrJsExtHandler.h"

#include "extensions/ArgumentLog.h"
#include "extensions/ArrayBufferReleaser.h"

#include "app_base/Logger.h"
#include "app_base/StringUtils.h"

#include <fmt/format.h>

#include <vector>

namespace {
constexpr const char* kHandlerName = "cameraMgr";

// The camera index of the first argument, an object with the integer property "camIdx".
std::optional<int> cameraIndexOf(const JsArguments& args) {
  auto object = args.json(0);
  if (!object || !object->isObject() || !(*object)["camIdx"].isInt()) return std::nullopt;
  return (*object)["camIdx"].asInt();
}

CefRefPtr<CefV8Value> readOnlyModeObject(const TCameraMode& mode) {
  auto object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("cx", CefV8Value::CreateInt(static_cast<int32_t>(mode.size.cx)), V8_PROPERTY_ATTRIBUTE_READONLY);
  object->SetValue("cy", CefV8Value::CreateInt(static_cast<int32_t>(mode.size.cy)), V8_PROPERTY_ATTRIBUTE_READONLY);
  object->SetValue("frameRate", CefV8Value::CreateInt(mode.frameRate), V8_PROPERTY_ATTRIBUTE_READONLY);
  return object;
}
}  // namespace

CCameraMgrJsExtHandler::CCameraMgrJsExtHandler(CQuenthApp* app)
    : app_(app), manager_(ICameraManager::cameraManager()) {
  addManagerFunctions();
  addCameraFunctions();
}

CCameraMgrJsExtHandler::~CCameraMgrJsExtHandler() {
  std::map<int, std::shared_ptr<ICamera>> cameras;
  std::map<int, std::shared_ptr<ICamera>> stopping;
  {
    std::lock_guard lock(tablesMutex_);
    cameras.swap(cameras_);
    stopping.swap(stopping_);
    for (auto& [index, details] : callbacks_) details->delivery->cancel();
  }
  // Cameras that end here stop their capture threads, which call back into this handler.
}

bool CCameraMgrJsExtHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                                     const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                     CefString& exception) {
  dropStoppedCameras();
  return CJsExtHandler::Execute(name, object, arguments, retval, exception);
}

void CCameraMgrJsExtHandler::addManagerFunctions() {
  addFunction("setRetryCameraStart", [this](const JsArguments&, CefRefPtr<CefV8Value>&) { retryMode_ = true; });
  addFunction("hasScreenCamera", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(manager_->hasScreenCamera());
  });
  addFunction("cameraCount", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto withScreen = args.boolean(0);
    if (!withScreen) return logWrongArguments(kHandlerName, "cameraCount");
    retval = CefV8Value::CreateInt(static_cast<int32_t>(manager_->cameraCount(*withScreen)));
  });
  addFunction("cameraNames", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto withScreen = args.boolean(0);
    if (!withScreen) return logWrongArguments(kHandlerName, "cameraNames");
    const auto names = manager_->cameraNames(*withScreen);
    retval = CefV8Value::CreateArray(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(names[i]));
  });
  addFunction("refreshCameras", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(manager_->refreshCameras());
  });
  addFunction("createCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto object = args.json(0);
    const bool valid = object && object->isObject() && (*object)["camIdx"].isInt() && (*object)["camName"].isString() &&
                       (!object->isMember("bWebrtc") || (*object)["bWebrtc"].isBool());
    if (!valid) {
      logWrongArguments(kHandlerName, "createCamera");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    const int index = (*object)["camIdx"].asInt();
    const std::string name = (*object)["camName"].asString();
    const bool gateway = (*object)["bWebrtc"].asBool();
    gatewayMode_ = gateway;
    bool created = false;
    if (!camera(index)) {
      if (auto made = manager_->getCamera(index, CStringUtils::WideFromString(name), app_, gateway)) {
        made->setOutputHandler(this);
        std::lock_guard lock(tablesMutex_);
        cameras_[index] = std::move(made);
        created = true;
      }
    }
    CLogger::logString(kLogInfo, fmt::format("Selected camera : {}", name));
    retval = CefV8Value::CreateBool(created);
  });
}

void CCameraMgrJsExtHandler::addCameraFunctions() {
  addFunction("getSupportedModes", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    if (!index) return logWrongArguments(kHandlerName, "getSupportedModes");
    auto cam = camera(*index);
    if (!cam) return;
    const auto modes = cam->supportedModes();
    if (modes.empty()) return;
    retval = CefV8Value::CreateArray(static_cast<int>(modes.size()));
    for (size_t i = 0; i < modes.size(); ++i) retval->SetValue(static_cast<int>(i), readOnlyModeObject(modes[i]));
  });
  addFunction("initializeCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    auto width = args.int32(1);
    auto height = args.int32(2);
    auto frameRate = args.int32(3);
    if (!index || !width || !height || !frameRate) {
      logWrongArguments(kHandlerName, "initializeCamera");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    auto cam = camera(*index);
    if (!cam) return;
    if (gatewayMode_) {
      if (auto out = routes()) out->initVideoStream(*width, *height, *frameRate);
    }
    retval = CefV8Value::CreateBool(cam->initialize(CSize(*width, *height), *frameRate));
  });
  addFunction("setRawBitmapHandler", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    if (!index || args.size() < 2) {
      logWrongArguments(kHandlerName, "setRawBitmapHandler");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    if (!camera(*index)) {
      retval = CefV8Value::CreateBool(false);
      return;
    }
    std::shared_ptr<TCallbackDetails> record;
    {
      std::lock_guard lock(tablesMutex_);
      auto& slot = callbacks_[*index];
      if (!slot) slot = std::make_shared<TCallbackDetails>();
      record = slot;
    }
    record->delivery->setPage(CefTaskRunner::GetForCurrentThread(), CefV8Context::GetCurrentContext());
    // Anything but a function removes the page's callback; frames then only keep their pace.
    record->callback = args.function(1);
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("setCompressorParams", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    auto codecName = args.wideString(1);
    auto first = args.int32(2);
    auto second = args.int32(3);
    auto third = args.int32(4);
    retval = CefV8Value::CreateBool(false);
    if (!index || !codecName || !first || !second || !third) return logWrongArguments(kHandlerName, "setCompressorParams");
    auto cam = camera(*index);
    const auto [known, codec] = codecFromStr(*codecName);
    if (!cam || !known) return;
    retval = CefV8Value::CreateBool(cam->setCompressorParameters(codec, *first, *second, *third));
  });
  addFunction("setImageFlip", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    auto horizontal = args.boolean(1);
    auto vertical = args.boolean(2);
    retval = CefV8Value::CreateBool(false);
    if (!index || !horizontal || !vertical) return logWrongArguments(kHandlerName, "setImageFlip");
    if (auto cam = camera(*index)) retval = CefV8Value::CreateBool(cam->setImageFlip(*horizontal, *vertical));
  });
  for (const bool horizontal : {true, false}) {
    const char* name = horizontal ? "getHFlip" : "getVFlip";
    addFunction(name, [this, horizontal, name](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto index = cameraIndexOf(args);
      retval = CefV8Value::CreateBool(false);
      if (!index) return logWrongArguments(kHandlerName, name);
      if (auto cam = camera(*index)) {
        const auto flip = cam->getImageFlip();
        retval = CefV8Value::CreateBool(horizontal ? flip.first : flip.second);
      }
    });
  }
  addFunction("startCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    if (!index) {
      logWrongArguments(kHandlerName, "startCamera");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    {
      std::lock_guard lock(tablesMutex_);
      if (retryMode_ && !stopping_.empty()) {
        retval = CefV8Value::CreateBool(false);
        return;
      }
    }
    auto cam = camera(*index);
    if (!cam) return;
    if (gatewayMode_) {
      if (auto out = routes()) out->startVideoStream();
      gatewayVideoStarted_ = true;
    }
    // A camera started again takes up the page's pace where its last stop cancelled it.
    if (auto record = details(*index)) record->delivery->resume();
    retval = CefV8Value::CreateBool(cam->start());
  });
  addFunction("stopCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    if (!index || (args.size() > 1 && !args.boolean(1))) {
      logWrongArguments(kHandlerName, "stopCamera");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    std::shared_ptr<ICamera> cam;
    {
      std::lock_guard lock(tablesMutex_);
      auto found = cameras_.find(*index);
      if (found == cameras_.end()) return;
      cam = found->second;
      stopping_[*index] = cam;
      cameras_.erase(found);
    }
    if (gatewayMode_ && args.boolean(1).value_or(false)) {
      gatewayVideoStarted_ = false;
      auto out = routes();
      if (out && out->hasGateway()) out->stopVideoStream();
    }
    retval = CefV8Value::CreateBool(cam->stop());
  });
  addFunction("pauseCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    auto paused = args.boolean(1);
    if (!index || !paused) {
      logWrongArguments(kHandlerName, "pauseCamera");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    if (auto cam = camera(*index)) retval = CefV8Value::CreateBool(cam->pause(*paused));
  });
  addFunction("setTargetStreamId", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    auto streamId = args.string(1);
    if (!index || !streamId) {
      logWrongArguments(kHandlerName, "setTargetStreamId");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    if (auto cam = camera(*index)) retval = CefV8Value::CreateBool(cam->setTargetStreamId(*streamId));
  });
  addFunction("getTargetStreamId", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto index = cameraIndexOf(args);
    if (!index) return logWrongArguments(kHandlerName, "getTargetStreamId");
    if (auto cam = camera(*index)) retval = CefV8Value::CreateString(cam->getTargetStreamId());
  });
}

std::shared_ptr<ICamera> CCameraMgrJsExtHandler::camera(int cameraIndex) const {
  std::lock_guard lock(tablesMutex_);
  auto found = cameras_.find(cameraIndex);
  return found == cameras_.end() ? nullptr : found->second;
}

std::shared_ptr<CCameraMgrJsExtHandler::TCallbackDetails> CCameraMgrJsExtHandler::details(int cameraIndex) const {
  std::lock_guard lock(tablesMutex_);
  auto found = callbacks_.find(cameraIndex);
  return found == callbacks_.end() ? nullptr : found->second;
}

std::shared_ptr<ICaptureRoutes> CCameraMgrJsExtHandler::routes() const {
  std::lock_guard lock(tablesMutex_);
  return routes_;
}

void CCameraMgrJsExtHandler::setCaptureRoutes(std::shared_ptr<ICaptureRoutes> routes) {
  std::lock_guard lock(tablesMutex_);
  routes_ = std::move(routes);
}

void CCameraMgrJsExtHandler::dropStoppedCameras() {
  std::vector<std::shared_ptr<ICamera>> stopped;
  {
    std::lock_guard lock(tablesMutex_);
    for (auto it = stopping_.begin(); it != stopping_.end();) {
      if (it->second->isStopped()) {
        stopped.push_back(std::move(it->second));
        it = stopping_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Released outside the lock: a camera that ends here may call back into this handler.
}

void CCameraMgrJsExtHandler::clearPendingCamera() {
  std::map<int, std::shared_ptr<ICamera>> cameras;
  {
    std::lock_guard lock(tablesMutex_);
    cameras.swap(cameras_);
  }
}

void CCameraMgrJsExtHandler::cancelPendingCallbacks(int cameraIndex) {
  // Whether or not the camera is still in a table: a camera let go by clearPendingCamera stops
  // when it ends, and its capture thread must not stay waiting for the page.
  if (auto record = details(cameraIndex)) record->delivery->cancel();
}

bool CCameraMgrJsExtHandler::handleRawBitmap(int cameraIndex, CSize size, TCameraPageBuffer pixels) {
  try {
    return deliverBitmap(cameraIndex, size, pixels);
  } catch (const std::exception& error) {
    // The camera's capture thread goes on with its next frame.
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "handleRawBitmap", error.what()));
    return false;
  }
}

bool CCameraMgrJsExtHandler::deliverBitmap(int cameraIndex, CSize size, const TCameraPageBuffer& pixels) {
  if (!pixels) return false;
  std::shared_ptr<TCallbackDetails> record;
  {
    std::lock_guard lock(tablesMutex_);
    auto found = callbacks_.find(cameraIndex);
    if (!cameras_.contains(cameraIndex) || found == callbacks_.end()) return false;
    record = found->second;
  }
  // The camera reuses its buffer for the next frame: the page gets a copy of this one.
  const size_t length = pixels->unread();
  CefRefPtr<CArrayBufferReleaser> copy(new CArrayBufferReleaser(static_cast<uint32_t>(length)));
  copy->copyBuffer(pixels->data(), length);
  record->delivery->deliver("handleRawBitmap", [record, copy, size] {
    CefRefPtr<CefV8Value> callback = record->callback;
    if (!callback || !callback->IsFunction()) return false;
    callback->ExecuteFunction(nullptr, {CefV8Value::CreateInt(static_cast<int32_t>(size.cx)),
                                        CefV8Value::CreateInt(static_cast<int32_t>(size.cy)),
                                        copy->createArrayBufferCopy()});
    return true;
  });
  return true;
}

bool CCameraMgrJsExtHandler::handleRawFrame(CSize size, std::pair<std::byte*, size_t> frame) {
  if (!gatewayMode_ || !gatewayVideoStarted_) return true;
  if (auto out = routes()) out->consumeVideoBuffer(frame, static_cast<int>(size.cx), static_cast<int>(size.cy));
  return true;
}

bool CCameraMgrJsExtHandler::sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                 std::chrono::milliseconds timestamp) {
  auto out = routes();
  return out && out->sendVideoDataToStream(streamId, data, timestamp);
}

TDeliveryCounts CCameraMgrJsExtHandler::deliveryCounts(int cameraIndex) const {
  auto record = details(cameraIndex);
  return record ? record->delivery->counts() : TDeliveryCounts{};
}
