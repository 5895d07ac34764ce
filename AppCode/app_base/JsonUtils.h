// JSON parsing and writing over JsonCpp, and the UTC time text of the page's JSON.
#pragma once

#include <json/json.h>

#include <string>

class CJsonUtils {
 public:
  // Comments allowed and collected, any root type, dropped null placeholders allowed, numeric keys
  // not. Errors are not reported: the result is whatever was read, null when nothing was.
  // `strictRoot` asks for an array or object at the root; callers pass false.
  static Json::Value parseJson(const std::string& text, bool strictRoot);
  // JsonCpp's stream output: styled, tab-indented.
  static std::string serializeJsonA(const Json::Value& value);
  // "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC.
  static std::string unixTimeMSecToJsonTime(long long ms);
};
