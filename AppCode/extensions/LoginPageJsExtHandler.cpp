#include "extensions/LoginPageJsExtHandler.h"

#include "extensions/BrowserMessage.h"
#include "extensions/WrongCall.h"

#include "app_base/JsonUtils.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"

namespace {
// The login page's messages may go through the focused frame when there is no main frame.
constexpr bool kFocusedFrameFallback = true;

bool send(CBrowserMessage& message) { return message.send(kFocusedFrameFallback); }
bool send(CBrowserMessage&& message) { return message.send(kFocusedFrameFallback); }
}  // namespace

CLoginPageJsExtHandler::CLoginPageJsExtHandler() {
  addFunction("logString", [](const JsArguments&, CefRefPtr<CefV8Value>&) {});
  addFunction("haveCookies", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(CPlatformUtils::haveSessionCookies());
  });
  addFunction("clearCookies", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    send(CBrowserMessage(TBrowserMessage::clearCookies));
    retval = CefV8Value::CreateBool(CPlatformUtils::clearCookies());
  });
  addFunction("clearCookieForDomain", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto domain = args.wideString(0);
    if (!domain) {
      logWrongCall("clearCookieForDomain", "domain");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    send(CBrowserMessage(TBrowserMessage::clearCookieForDomain).string(*domain));
    retval = CefV8Value::CreateBool(CPlatformUtils::clearCookieForDomain(*domain));
  });
  addFunction("getStartupUrl", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(CefHelper::getStartupUrl(true));
  });
  addFunction("getDataForUrl", [](const JsArguments& args, CefRefPtr<CefV8Value>&) {
    auto first = args.wideString(0);
    auto second = args.wideString(1);
    if (!first || !second) return logWrongCall("getDataForUrl", "string, string");
    send(CBrowserMessage(TBrowserMessage::getDataForUrlMsg).string(*first).string(*second));
  });
  addFunction("getMeetingData", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    std::string text = CStringUtils::StringFromWide(CPlatformUtils::getEncodedHistoryData(false));
    if (text.empty()) return;
    Json::Value data = CJsonUtils::parseJson(text, false);
    if (!data.empty()) retval = CefHelper::JSON2Cef(data);
  });
  addFunction("saveSessionOnLogin", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    CQuenthHelper::setSessionNeedsSaving();
    send(CBrowserMessage(TBrowserMessage::saveSessionMsg).boolean(true));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("loadStartupPage", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    send(CBrowserMessage(TBrowserMessage::loadStartupPage));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("saveExtraOnLogin", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    CQuenthHelper::setSaveRefreshToken();
    send(CBrowserMessage(TBrowserMessage::saveRefreshToken));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("validateExtra", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    send(CBrowserMessage(TBrowserMessage::validateRefreshToken));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("meetingDataToAddin", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto data = args.wideString(0);
    if (!data) logWrongCall("meetingDataToAddin", "meeting data");
    retval = CefV8Value::CreateBool(data && CPlatformUtils::saveMeetingData(*data));
  });
  addFunction("saveProperty", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto key = args.wideString(0);
    auto value = args.wideString(1);
    if (!key || !value) logWrongCall("saveProperty", "key, value");
    retval = CefV8Value::CreateBool(key && value && CPlatformUtils::saveProperty(*key, *value));
  });
  addFunction("loadProperty", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto key = args.wideString(0);
    if (!key) logWrongCall("loadProperty", "key");
    retval = CefV8Value::CreateString(key ? CPlatformUtils::loadProperty(*key) : std::wstring());
  });
}
