#include "app_base/JsonUtils.h"

#include <ctime>
#include <fmt/format.h>
#include <sstream>

// The older reader API is the one whose feature switches the application relies on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Json::Value CJsonUtils::parseJson(const std::string& text, bool strictRoot) {
  Json::Features features = Json::Features::all();
  features.allowComments_ = true;
  features.strictRoot_ = strictRoot;
  features.allowDroppedNullPlaceholders_ = true;
  features.allowNumericKeys_ = false;
  Json::Reader reader(features);
  Json::Value root;
  try {
    reader.parse(text, root, true);
  } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
    return Json::Value();
  }
  return root;
}
#pragma GCC diagnostic pop

std::string CJsonUtils::serializeJsonA(const Json::Value& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string CJsonUtils::unixTimeMSecToJsonTime(long long ms) {
  // Floor division keeps the fraction in 000-999 for times before 1970 as well.
  long long seconds = ms / 1000;
  long long millis = ms % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm {};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm) == 0) return {};
  return fmt::format("{}.{:03}Z", text, millis);
}
