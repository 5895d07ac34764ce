#include "extensions/JsArguments.h"

#include "app_services/CefHelper.h"

CefRefPtr<CefV8Value> JsArguments::at(size_t index) const {
  if (index >= arguments_.size() || !arguments_[index] || !arguments_[index]->IsValid()) return nullptr;
  return arguments_[index];
}

std::optional<std::wstring> JsArguments::wideString(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsString()) return std::nullopt;
  return v->GetStringValue().ToWString();
}

std::optional<std::string> JsArguments::string(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsString()) return std::nullopt;
  return v->GetStringValue().ToString();
}

std::optional<int32_t> JsArguments::int32(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsInt()) return std::nullopt;
  return v->GetIntValue();
}

std::optional<uint32_t> JsArguments::uint32(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsUInt()) return std::nullopt;
  return v->GetUIntValue();
}

std::optional<double> JsArguments::number(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsDouble()) return std::nullopt;
  return v->GetDoubleValue();
}

std::optional<bool> JsArguments::boolean(size_t index) const {
  auto v = at(index);
  if (!v || !v->IsBool()) return std::nullopt;
  return v->GetBoolValue();
}

std::optional<Json::Value> JsArguments::json(size_t index) const {
  auto v = at(index);
  if (!v || !(v->IsObject() || v->IsArray()) || v->IsFunction()) return std::nullopt;
  return CefHelper::Cef2JSON(v);
}

CefRefPtr<CefV8Value> JsArguments::function(size_t index) const {
  auto v = at(index);
  return v && v->IsFunction() ? v : nullptr;
}
