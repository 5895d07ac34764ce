#include "extensions/ScreenCameraManagerJsExtHandler.h"

#include "extensions/ArgumentLog.h"
#include "extensions/ArrayBufferReleaser.h"

#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/CefContextManager.h"
#include "app_services/TaskExecutor.h"

#include <fmt/format.h>

#include <algorithm>

namespace {
constexpr const char* kHandlerName = "ScreenCameraManager";

// The camera id of the first argument, an object with the integer property "camId".
std::optional<int> camIdOf(const JsArguments& args) {
  auto object = args.json(0);
  if (!object || !object->isObject() || !(*object)["camId"].isInt()) return std::nullopt;
  return (*object)["camId"].asInt();
}

CefRefPtr<CefV8Value> sizeValue(CSize size) {
  auto object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("cx", CefV8Value::CreateInt(static_cast<int32_t>(size.cx)), V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("cy", CefV8Value::CreateInt(static_cast<int32_t>(size.cy)), V8_PROPERTY_ATTRIBUTE_NONE);
  return object;
}

// The JSON form of a rectangle: "x", "y", "width", "height".
CefRefPtr<CefV8Value> rectValue(const CRect& rect) {
  const Json::Value json = rect;
  auto object = CefV8Value::CreateObject(nullptr, nullptr);
  for (const char* name : {"x", "y", "width", "height"}) {
    object->SetValue(name, CefV8Value::CreateInt(json[name].asInt()), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return object;
}

// The engine reuses its buffer for the next frame: the page gets a copy of this one.
CefRefPtr<CArrayBufferReleaser> copyOf(const TScreenPageBuffer& bytes) {
  const size_t length = bytes ? bytes->unread() : 0;
  CefRefPtr<CArrayBufferReleaser> copy(new CArrayBufferReleaser(static_cast<uint32_t>(length)));
  if (length != 0) copy->copyBuffer(bytes->data(), length);
  return copy;
}

bool isFunction(const CefRefPtr<CefV8Value>& value) { return value && value->IsFunction(); }
}  // namespace

NsQuenth::CaptureType stringToShareType(std::wstring name) {
  if (name == L"Windows") return NsQuenth::kWindows;
  if (name == L"Applications") return NsQuenth::kApplications;
  if (name == L"SecureDesktop") return NsQuenth::kSecureDesktop;
  return NsQuenth::kScreen;
}

bool stringToVector(const std::wstring& text, std::vector<std::wstring>& names) {
  names.clear();
  // Every comma ends an entry, the last one included: "a,,b," holds a, two empty ones and b.
  for (size_t start = 0;;) {
    const size_t comma = text.find(L',', start);
    std::wstring name = text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    names.push_back(std::move(CStringUtils::trim(name)));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return !names.empty();
}

void CScreenCameraManagerJsExtHandler::setCaptureRoutes(std::shared_ptr<ICaptureRoutes> routes) {
  std::lock_guard lock(tablesMutex_);
  routes_ = std::move(routes);
}

std::shared_ptr<ICaptureRoutes> CScreenCameraManagerJsExtHandler::routes() const {
  std::lock_guard lock(tablesMutex_);
  return routes_;
}

std::shared_ptr<CScreenCameraManagerJsExtHandler::TScreenCameraCallbacks> CScreenCameraManagerJsExtHandler::callbacks(
    int camId) const {
  std::lock_guard lock(tablesMutex_);
  auto found = callbacks_.find(camId);
  return found == callbacks_.end() ? nullptr : found->second;
}

void CScreenCameraManagerJsExtHandler::addFunctions() {
  addManagerFunctions();
  addCameraFunctions();
  addShareSettingFunctions();
  addRemoteControlFunctions();
}

void CScreenCameraManagerJsExtHandler::addManagerFunctions() {
  addFunction("initScreenCamManager", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    screenDetails_ = IScreenDetails::getScreenDetails();
    retval = CefV8Value::CreateBool(screenDetails_ != nullptr);
  });
  // Without screen details (no display) the display queries give no value.
  addFunction("screenCount", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    if (screenDetails_) retval = CefV8Value::CreateInt(static_cast<int32_t>(screenDetails_->screenCount()));
  });
  addFunction("screenResolution", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    const auto index = args.int32(1);
    if (!screenDetails_ || !index || *index < 0) return;
    if (auto size = screenDetails_->screenResolution(static_cast<size_t>(*index))) retval = sizeValue(*size);
  });
  addFunction("screenRect", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    const auto index = args.int32(1);
    if (!screenDetails_ || !index || *index < 0) return;
    if (auto rect = screenDetails_->screenRect(static_cast<size_t>(*index))) retval = rectValue(*rect);
  });
  addFunction("showShareDialog", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    CefRefPtr<CefV8Value> callback = args.function(1);
    if (pendingDialog_ || !callback) {
      if (!callback) logWrongArguments(kHandlerName, "showShareDialog");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    pendingDialog_ = TScreenShareDialogCallbackInfo{CefTaskRunner::GetForCurrentThread(),
                                                    CefV8Context::GetCurrentContext(), callback};
    retval = CefV8Value::CreateBool(showShareDialog(args.boolean(2).value_or(false), args.boolean(3).value_or(false),
                                                    args.boolean(4).value_or(false)));
  });
  addFunction("closeScreenShareDialog", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    closeShareDialog();
    retval = CefV8Value::CreateBool(false);
  });
  addFunction("initScreenCamFromDlgResult", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto bitmapOnly = args.boolean(1);
    auto gateway = args.boolean(2);
    if (!bitmapOnly || !gateway) {
      logWrongArguments(kHandlerName, "initScreenCamFromDlgResult");
      return;
    }
    gatewayMode_ = *gateway;
    retval = CefV8Value::CreateInt(initScreenCamFromDlgResult(*bitmapOnly, *gateway));
  });
}

void CScreenCameraManagerJsExtHandler::addCameraFunctions() {
  addFunction("getScreenCameraDimension", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId) logWrongArguments(kHandlerName, "getScreenCameraDimension");
    retval = sizeValue(camId ? getScreenCameraDimension(*camId) : CSize());
  });
  addFunction("setOutputDimension", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto width = args.int32(1);
    auto height = args.int32(2);
    retval = CefV8Value::CreateBool(false);
    if (!camId || !width || !height) return logWrongArguments(kHandlerName, "setOutputDimension");
    retval = CefV8Value::CreateBool(setOutputDimension(*camId, CSize(*width, *height)));
  });
  addFunction("startScreenCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto frameRate = args.int32(1);
    retval = CefV8Value::CreateBool(false);
    if (!camId || !frameRate) return logWrongArguments(kHandlerName, "startScreenCamera");
    std::shared_ptr<TScreenCameraCallbacks> record;
    {
      std::lock_guard lock(tablesMutex_);
      auto& slot = callbacks_[*camId];
      if (!slot) slot = std::make_shared<TScreenCameraCallbacks>();
      record = slot;
    }
    record->delivery->setPage(CefTaskRunner::GetForCurrentThread(), CefV8Context::GetCurrentContext());
    record->rawBitmap = args.function(2);
    record->compressedData = args.function(3);
    record->canvasReset = args.function(4);
    record->event = args.function(5);
    record->wantsCompressed = record->compressedData != nullptr;
    retval = CefV8Value::CreateBool(startScreenCamera(*camId, *frameRate));
  });
  addFunction("stopScreenCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId) logWrongArguments(kHandlerName, "stopScreenCamera");
    retval = CefV8Value::CreateBool(camId && stopScreenCamera(*camId));
  });
  addFunction("pauseScreenCamera", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto paused = args.boolean(1);
    if (!camId || !paused) logWrongArguments(kHandlerName, "pauseScreenCamera");
    retval = CefV8Value::CreateBool(camId && paused && pauseScreenCamera(*camId, *paused));
  });
  addFunction("setCompressorParams", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto codecName = args.wideString(1);
    auto bandwidth = args.int32(2);
    auto keyFrameInterval = args.int32(3);
    auto quality = args.int32(4);
    retval = CefV8Value::CreateBool(false);
    if (!codecName || !bandwidth || !keyFrameInterval || !quality) {
      return logWrongArguments(kHandlerName, "setCompressorParams");
    }
    const auto [known, codec] = codecFromStr(*codecName);
    if (!known) return;
    auto camId = camIdOf(args);
    if (!camId) return logWrongArguments(kHandlerName, "setCompressorParams");
    retval = CefV8Value::CreateBool(setCompressorParams(*camId, codec, *bandwidth, *keyFrameInterval, *quality));
  });
  addFunction("setCompressedDataHandler", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId || args.size() < 2) {
      logWrongArguments(kHandlerName, "setCompressedDataHandler");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    auto record = callbacks(*camId);
    if (!record) return;
    record->compressedData = args.function(1);
    record->wantsCompressed = record->compressedData != nullptr;
    if (record->compressedData) setCompressedDataHandler(*camId);
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("setTargetStreamId", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto streamId = args.string(1);
    if (!camId || !streamId) logWrongArguments(kHandlerName, "setTargetStreamId");
    retval = CefV8Value::CreateBool(camId && streamId && setTargetStreamId(*camId, *streamId));
  });
  addFunction("getTargetStreamId", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId) logWrongArguments(kHandlerName, "getTargetStreamId");
    retval = CefV8Value::CreateString(camId && callbacks(*camId) ? getTargetStreamId(*camId) : std::string());
  });
}

void CScreenCameraManagerJsExtHandler::addShareSettingFunctions() {
  addFunction("disableScreenSharePause", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto disabled = args.boolean(1);
    retval = CefV8Value::CreateBool(disabled.has_value());
    if (!disabled) return logWrongArguments(kHandlerName, "disableScreenSharePause");
    pauseDisabled_ = *disabled;
  });
  for (const bool allow : {true, false}) {
    const char* setter = allow ? "setWhitelist" : "setBlacklist";
    addFunction(setter, [this, allow, setter](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto names = args.wideString(1);
      retval = CefV8Value::CreateBool(false);
      if (!names) return logWrongArguments(kHandlerName, setter);
      whitelist.clear();
      blacklist.clear();
      retval = CefV8Value::CreateBool(stringToVector(*names, allow ? whitelist : blacklist));
    });
  }
  addFunction("isScreenSharePauseDisabled", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(pauseDisabled_);
  });
  for (const bool allow : {true, false}) {
    addFunction(allow ? "getWhitelist" : "getBlacklist", [this, allow](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
      std::wstring text;
      for (const auto& name : allow ? whitelist : blacklist) text += name + L",";
      retval = CefV8Value::CreateString(text);
    });
  }
  addFunction("setSharingState", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto type = args.wideString(1);
    auto allowed = args.boolean(2);
    retval = CefV8Value::CreateBool(type && allowed);
    if (!type || !allowed) return logWrongArguments(kHandlerName, "setSharingState");
    shareTypeStates_[stringToShareType(*type)] = *allowed;
  });
  addFunction("getSharingState", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto type = args.wideString(1);
    if (!type) logWrongArguments(kHandlerName, "getSharingState");
    retval = CefV8Value::CreateBool(type && getShareTypeState(stringToShareType(*type)));
  });
}

void CScreenCameraManagerJsExtHandler::addRemoteControlFunctions() {
  addFunction("getDisplayCursorImageFlag", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId) logWrongArguments(kHandlerName, "getDisplayCursorImageFlag");
    retval = CefV8Value::CreateBool(camId && getDisplayCursorImageFlag(*camId));
  });
  addFunction("setDisplayCursorImageFlag", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto show = args.boolean(1);
    if (!camId || !show) logWrongArguments(kHandlerName, "setDisplayCursorImageFlag");
    retval = CefV8Value::CreateBool(camId && show && setDisplayCursorImageFlag(*camId, *show));
  });
  addFunction("getWantLoopbackImage", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    retval = CefV8Value::CreateBool(camId && getWantLoopbackImage(*camId));
  });
  addFunction("setWantLoopbackImage", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    retval = CefV8Value::CreateBool(camId && setWantLoopbackImage(*camId, args.boolean(1).value_or(false)));
  });
  using MouseOperation = bool (CScreenCameraManagerJsExtHandler::*)(int, double, double);
  const std::pair<const char*, MouseOperation> mouse[] = {
      {"onMouseMove", &CScreenCameraManagerJsExtHandler::onMouseMove},
      {"onMouseDown", &CScreenCameraManagerJsExtHandler::onMouseDown},
      {"onMouseUp", &CScreenCameraManagerJsExtHandler::onMouseUp},
      {"onRightMouseDown", &CScreenCameraManagerJsExtHandler::onRightMouseDown},
      {"onRightMouseUp", &CScreenCameraManagerJsExtHandler::onRightMouseUp},
      {"onCenterMouseDown", &CScreenCameraManagerJsExtHandler::onCenterMouseDown},
      {"onCenterMouseUp", &CScreenCameraManagerJsExtHandler::onCenterMouseUp}};
  for (const auto& [name, operation] : mouse) {
    addFunction(name, [this, name = name, operation = operation](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto camId = camIdOf(args);
      auto x = args.number(1);
      auto y = args.number(2);
      if (!camId || !x || !y) logWrongArguments(kHandlerName, name);
      retval = CefV8Value::CreateBool(camId && x && y && (this->*operation)(*camId, *x, *y));
    });
  }
  for (const bool up : {true, false}) {
    const char* name = up ? "onKeyUp" : "onKeyDown";
    addFunction(name, [this, up, name](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto camId = camIdOf(args);
      auto keyCode = args.int32(1);
      if (!camId || !keyCode) logWrongArguments(kHandlerName, name);
      retval = CefV8Value::CreateBool(camId && keyCode && (up ? onKeyUp(*camId, *keyCode) : onKeyDown(*camId, *keyCode)));
    });
  }
  addFunction("pasteText", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto text = args.wideString(1);
    if (!camId || !text) logWrongArguments(kHandlerName, "pasteText");
    retval = CefV8Value::CreateBool(camId && text && !text->empty() && pasteText(*camId, *text));
  });
  addFunction("setControllerInfo", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto controlling = args.boolean(1);
    auto name = args.wideString(2);
    if (!camId || !controlling || !name) logWrongArguments(kHandlerName, "setControllerInfo");
    retval = CefV8Value::CreateBool(camId && controlling && name && setControllerInfo(*camId, *controlling, *name));
  });
  addFunction("setCursorMsgProps", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    auto name = args.string(1);
    auto interval = args.int32(2);
    if (!camId || !name || !interval) {
      logWrongArguments(kHandlerName, "setCursorMsgProps");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    const auto clamped = std::clamp(std::chrono::milliseconds(*interval), std::chrono::milliseconds(0), kMaxCursorMsgInterval);
    retval = CefV8Value::CreateBool(setCursorMsgProps(*camId, *name, clamped));
  });
  addFunction("getCursorMsgProps", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto camId = camIdOf(args);
    if (!camId) logWrongArguments(kHandlerName, "getCursorMsgProps");
    const auto [name, interval] = camId ? getCursorMsgProps(*camId) : std::pair<std::string, std::chrono::milliseconds>{};
    retval = CefV8Value::CreateObject(nullptr, nullptr);
    retval->SetValue("cursorDataMsgName", CefV8Value::CreateString(name), V8_PROPERTY_ATTRIBUTE_NONE);
    retval->SetValue("cursorDataMsgInterval", CefV8Value::CreateInt(static_cast<int32_t>(interval.count())),
                     V8_PROPERTY_ATTRIBUTE_NONE);
  });
  addFunction("enableAudioSharing", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(enableAudioSharing());
  });
  addFunction("enableSmartCrop", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    enableSmartCrop(camIdOf(args).value_or(0));
    retval = CefV8Value::CreateBool(true);
  });
}

bool CScreenCameraManagerJsExtHandler::getShareTypeState(NsQuenth::CaptureType type) const {
  auto found = shareTypeStates_.find(type);
  return found == shareTypeStates_.end() || found->second;
}

bool CScreenCameraManagerJsExtHandler::needCompressor(int camId) const {
  auto record = callbacks(camId);
  return record && record->wantsCompressed;
}

void CScreenCameraManagerJsExtHandler::cancelPendingCallbacks(int camId) {
  if (auto record = callbacks(camId)) record->delivery->cancel();
}

void CScreenCameraManagerJsExtHandler::resumeCallbacks(int camId) {
  if (auto record = callbacks(camId)) record->delivery->resume();
}

void CScreenCameraManagerJsExtHandler::handleRawBitmap(int camId, CSize size, TScreenPageBuffer pixels,
                                                       NsQuenth::CursorState cursor) {
  auto record = callbacks(camId);
  if (!record) return;
  deliver(*record, "handleRawBitmap", pixels, [record, size, cursor](const CefRefPtr<CArrayBufferReleaser>& copy) {
    if (!isFunction(record->rawBitmap)) return false;
    auto state = CefV8Value::CreateObject(nullptr, nullptr);
    state->SetValue("x", CefV8Value::CreateInt(cursor.x), V8_PROPERTY_ATTRIBUTE_NONE);
    state->SetValue("y", CefV8Value::CreateInt(cursor.y), V8_PROPERTY_ATTRIBUTE_NONE);
    state->SetValue("cursorType", CefV8Value::CreateInt(cursor.cursorType), V8_PROPERTY_ATTRIBUTE_NONE);
    state->SetValue("leftButtonDown", CefV8Value::CreateBool(cursor.leftButtonDown), V8_PROPERTY_ATTRIBUTE_NONE);
    state->SetValue("interactable", CefV8Value::CreateBool(cursor.interactable), V8_PROPERTY_ATTRIBUTE_NONE);
    record->rawBitmap->ExecuteFunction(nullptr, {CefV8Value::CreateInt(static_cast<int32_t>(size.cx)),
                                                 CefV8Value::CreateInt(static_cast<int32_t>(size.cy)),
                                                 copy->createArrayBufferCopy(), state});
    return true;
  });
}

void CScreenCameraManagerJsExtHandler::handleCompressedData(int camId, bool keyFrame, TScreenPageBuffer data) {
  auto record = callbacks(camId);
  if (!record) return;
  deliver(*record, "handleCompressedData", data, [record, keyFrame](const CefRefPtr<CArrayBufferReleaser>& copy) {
    if (!isFunction(record->compressedData)) return false;
    record->compressedData->ExecuteFunction(nullptr, {CefV8Value::CreateBool(keyFrame), copy->createArrayBufferCopy()});
    return true;
  });
}

void CScreenCameraManagerJsExtHandler::deliver(TScreenCameraCallbacks& record, const char* operation,
                                               const TScreenPageBuffer& bytes, CopyCall call) {
  try {
    auto copy = copyOf(bytes);
    record.delivery->deliver(operation, [copy, call = std::move(call)] { return call(copy); });
  } catch (const std::exception& error) {
    // The capture thread goes on with its next frame.
    CLogger::logString(kLogError, fmt::format("{} failed: {}", operation, error.what()));
  }
}

void CScreenCameraManagerJsExtHandler::post(const char* operation, const std::shared_ptr<TScreenCameraCallbacks>& record,
                                            CefRefPtr<CefV8Value> TScreenCameraCallbacks::*slot,
                                            std::function<CefV8ValueList()> arguments) {
  CefRefPtr<CefTaskRunner> runner = record->delivery->taskRunner();
  if (!runner) return;
  const bool posted = runner->PostTask(new CTaskExecutor([record, slot, arguments = std::move(arguments)] {
    CefRefPtr<CefV8Value> function = (*record).*slot;
    if (!isFunction(function)) return;
    CefContextManager guard(record->delivery->context());
    if (guard.entered) function->ExecuteFunction(nullptr, arguments());
  }));
  if (!posted) CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", operation, "event"));
}

void CScreenCameraManagerJsExtHandler::handleCanvasReset(int camId) {
  auto record = callbacks(camId);
  auto size = canvasSize();
  if (!record || !size) return;
  post("handleCanvasReset", record, &TScreenCameraCallbacks::canvasReset, [size = *size] {
    return CefV8ValueList{CefV8Value::CreateDouble(static_cast<double>(size.cx)),
                          CefV8Value::CreateDouble(static_cast<double>(size.cy))};
  });
}

void CScreenCameraManagerJsExtHandler::handleCameraEvent(int camId, std::string_view event) {
  auto record = callbacks(camId);
  if (!record) return;
  post("handleCameraEvent", record, &TScreenCameraCallbacks::event,
       [text = std::string(event)] { return CefV8ValueList{CefV8Value::CreateString(text)}; });
}

TDeliveryCounts CScreenCameraManagerJsExtHandler::deliveryCounts(int camId) const {
  auto record = callbacks(camId);
  return record ? record->delivery->counts() : TDeliveryCounts{};
}
