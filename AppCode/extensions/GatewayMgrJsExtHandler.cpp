#include "extensions/GatewayMgrJsExtHandler.h"

#include "extensions/WrongCall.h"

#include <fmt/format.h>

namespace {
// A member's text; empty when it is missing or no string.
std::string memberText(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isString() ? v.asString() : std::string();
}

// A member's truth value; `fallback` when it is missing, null or neither a boolean nor a number.
bool memberFlag(const Json::Value& object, const char* key, bool fallback) {
  const Json::Value& v = object[key];
  return v.isBool() || v.isNumeric() ? v.asBool() : fallback;
}

// The page's object argument: none when the argument is absent, false when it is there but no
// object.
bool readObject(const JsArguments& args, std::optional<Json::Value>& object) {
  auto v = args.at(0);
  if (!v || v->IsUndefined()) return true;
  object = args.json(0);
  return object && object->isObject();
}
}  // namespace

CGatewayMgrJsExtHandler::CGatewayMgrJsExtHandler(CQuenthApp* app) : app_(app) { addFunctions(); }

void CGatewayMgrJsExtHandler::addFunctions() {
  addFunction("initClient", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    std::optional<Json::Value> object;
    if (!readObject(args, object)) {
      logWrongCall("initClient", "object with appId, userId, reactiveMode, websocketFallback, forcedWebsocketFallback");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    GatewayParameter parameter;
    if (object) {
      parameter.appId = memberText(*object, "appId");
      parameter.userId = memberText(*object, "userId");
      parameter.reactiveMode = memberFlag(*object, "reactiveMode", false);
      parameter.websocketFallback = memberFlag(*object, "websocketFallback", false);
      parameter.forcedWebsocketFallback = memberFlag(*object, "forcedWebsocketFallback", false);
    }
    retval = CefV8Value::CreateBool(initClient(std::move(parameter)));
  });
  addFunction("registerClient", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    std::optional<Json::Value> object;
    if (!readObject(args, object)) {
      logWrongCall("registerClient", "object with gatewayUrl, deviceId, clientId, token");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    GatewayAuthParameter parameter;
    if (object) {
      parameter.gatewayUrl = memberText(*object, "gatewayUrl");
      parameter.deviceId = memberText(*object, "deviceId");
      parameter.clientId = memberText(*object, "clientId");
      parameter.token = memberText(*object, "token");
    }
    retval = CefV8Value::CreateBool(registerClient(std::move(parameter)));
  });
  addFunction("unRegisterClient", [this](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(unRegisterClient());
  });
  auto setter = [](TJsCallback& record, const char* name) {
    return [&record, name](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      // Whatever the page gives is kept; what is no function is dropped when a code arrives.
      auto value = args.at(0);
      if (!value) {
        logWrongCall(name, "function");
        retval = CefV8Value::CreateBool(false);
        return;
      }
      record.registerCurrent(value);
      retval = CefV8Value::CreateBool(true);
    };
  };
  addFunction("setStreamClientStatusCallback", setter(statusCallback_, "setStreamClientStatusCallback"));
  addFunction("setStreamClientConnStatusCallback", setter(connStatusCallback_, "setStreamClientConnStatusCallback"));
  addFunction("setStreamClientIceStatusCallback", setter(iceStatusCallback_, "setStreamClientIceStatusCallback"));
  addFunction("setPublishedVideoMaxBitRate", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto value = args.at(0);
    auto bitRate = args.int32(0);
    if (value && !value->IsUndefined() && !bitRate) {
      logWrongCall("setPublishedVideoMaxBitRate", "integer bit rate");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    if (bitRate) setPublishedVideoMaxBitRate(*bitRate);
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getPublisherStats", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto selector = args.int32(0);
    if (!selector) return logWrongCall("getPublisherStats", "integer selector");
    retval = CefV8Value::CreateString(getPublisherStats(*selector));
  });
}

void CGatewayMgrJsExtHandler::postCode(TJsCallback& callback, const char* operation, unsigned code) {
  callback.post(operation, fmt::format("{}", code), [code] { return CefV8ValueList{CefV8Value::CreateUInt(code)}; });
}

void CGatewayMgrJsExtHandler::callStreamClientStatusCallback(unsigned code) {
  postCode(statusCallback_, "callStreamClientStatusCallback", code);
}

// Connection and ICE codes without a registered callback are dropped without a line.
void CGatewayMgrJsExtHandler::callStreamClientConnStatusCallback(unsigned code) {
  if (connStatusCallback_.taskRunner()) postCode(connStatusCallback_, "callStreamClientConnStatusCallback", code);
}

void CGatewayMgrJsExtHandler::callStreamClientIceStatusCallback(unsigned code) {
  if (iceStatusCallback_.taskRunner()) postCode(iceStatusCallback_, "callStreamClientIceStatusCallback", code);
}
