// Positional access to the arguments of a native call. A missing argument or one of the wrong type
// is refused (an empty optional); nothing is ever read past the argument count.
#pragma once

#include "include/cef_v8.h"

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

class JsArguments {
 public:
  explicit JsArguments(const CefV8ValueList& arguments) : arguments_(arguments) {}

  size_t size() const { return arguments_.size(); }
  CefRefPtr<CefV8Value> at(size_t index) const;

  std::optional<std::wstring> wideString(size_t index) const;
  std::optional<std::string> string(size_t index) const;
  std::optional<int32_t> int32(size_t index) const;
  std::optional<uint32_t> uint32(size_t index) const;
  std::optional<double> number(size_t index) const;
  std::optional<bool> boolean(size_t index) const;
  // Objects and arrays, converted whole.
  std::optional<Json::Value> json(size_t index) const;
  CefRefPtr<CefV8Value> function(size_t index) const;

 private:
  const CefV8ValueList& arguments_;
};
