#include "app_services/CefHelper.h"

#include "app_base/AppVersion.h"
#include "app_base/ProcessClock.h"
#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"

#include "include/cef_parser.h"

#include <atomic>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <limits>

namespace {
std::atomic<unsigned short> g_nBasePort{0};

constexpr const wchar_t* kLoopbackHost = L"127.0.0.1";
}  // namespace

TProcessType CefHelper::GetProcessType(const CefRefPtr<CefCommandLine>& commandLine) {
  if (!commandLine || !commandLine->HasSwitch("type")) return kProcessTypeBrowser;
  return commandLine->GetSwitchValue("type").ToString() == "renderer" ? kProcessTypeRenderer : kProcessTypeOther;
}

long long CefHelper::getProcessTime() { return GetProcessTime(); }

void CefHelper::setBaseHttpPort(unsigned short port) { g_nBasePort = port; }
unsigned short CefHelper::getBaseHttpPort() { return g_nBasePort; }

std::wstring CefHelper::getStartupUrl(bool useOverride) {
  if (useOverride) {
    std::wstring link = CPlatformUtils::getOverriddenStartupUrl();
    if (!link.empty()) return link;
  }
  return fmt::format(L"http://{}:{}/index.html", kLoopbackHost, getBaseHttpPort());
}

std::wstring CefHelper::getAppVersion() { return fmt::format(L"{} {}", L"Mac", kAppVersionTextWide); }

CefRefPtr<CefV8Value> CefHelper::JSON2Cef(const Json::Value& value) {
  if (value.isArray()) {
    auto size = value.size();
    auto array = CefV8Value::CreateArray(static_cast<int>(std::min<Json::ArrayIndex>(size, std::numeric_limits<int>::max())));
    for (Json::ArrayIndex i = 0; i < size && i <= static_cast<Json::ArrayIndex>(std::numeric_limits<int>::max()); ++i) {
      array->SetValue(static_cast<int>(i), JSON2Cef(value[i]));
    }
    return array;
  }
  if (value.isObject()) {
    auto object = CefV8Value::CreateObject(nullptr, nullptr);
    for (const auto& name : value.getMemberNames()) {
      object->SetValue(CefString(name), JSON2Cef(value[name]), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return object;
  }
  if (value.isString()) return CefV8Value::CreateString(CefString(value.asString()));
  if (value.isBool()) return CefV8Value::CreateBool(value.asBool());
  if (value.isNumeric()) {
    if (value.isInt()) {
      try {
        return CefV8Value::CreateInt(value.asInt());
      } catch (const std::exception&) {
      }
    }
    return CefV8Value::CreateDouble(value.asDouble());
  }
  if (value.isNull()) return CefV8Value::CreateNull();
  return nullptr;
}

Json::Value CefHelper::Cef2JSON(CefRefPtr<CefV8Value> value) {
  Json::Value result;
  if (!value || !value->IsValid()) return result;
  if (value->IsBool()) return Json::Value(value->GetBoolValue());
  if (value->IsInt()) return Json::Value(static_cast<Json::Int>(value->GetIntValue()));
  if (value->IsUInt()) return Json::Value(static_cast<Json::UInt>(value->GetUIntValue()));
  if (value->IsDouble()) return Json::Value(value->GetDoubleValue());
  if (value->IsString()) return Json::Value(value->GetStringValue().ToString());
  if (value->IsArray()) {
    result = Json::Value(Json::arrayValue);
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (const auto& key : keys) result.append(Cef2JSON(value->GetValue(key)));
    return result;
  }
  // Dates are objects too, but have no JSON form.
  if (value->IsObject() && !value->IsDate()) {
    result = Json::Value(Json::objectValue);
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (const auto& key : keys) result[key.ToString()] = Cef2JSON(value->GetValue(key));
    return result;
  }
  return result;
}

CefRefPtr<CefCookieManager> CefHelper::GetCookieManager() { return CefCookieManager::GetGlobalManager(nullptr); }

std::wstring CefHelper::Base64Decode(std::wstring text) {
  if (text.empty()) return {};
  auto binary = CefBase64Decode(CefString(text));
  if (!binary) return {};
  std::string bytes(binary->GetSize(), '\0');
  if (!bytes.empty()) binary->GetData(bytes.data(), bytes.size(), 0);
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

std::wstring CefHelper::Base64Encode(std::wstring text) {
  if (text.empty()) return {};
  std::string utf8 = CStringUtils::StringFromWide(text);
  return CefBase64Encode(utf8.data(), utf8.size()).ToWString();
}
