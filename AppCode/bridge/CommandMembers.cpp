#include "bridge/CommandMembers.h"

#include "app_base/Logger.h"

#include <fmt/format.h>

namespace {
const Json::Value kNull;

void refuse(std::string_view operation, std::string_view key, const char* expected) {
  CLogger::logString(kLogWarning, fmt::format("{} refused: member {} is not {}", operation, key, expected));
}
}  // namespace

bool CCommandMembers::isObject(const Json::Value& command, std::string_view operation) {
  if (command.isObject()) return true;
  CLogger::logString(kLogWarning, fmt::format("{} refused: the command is not an object", operation));
  return false;
}

const Json::Value& CCommandMembers::member(const Json::Value& object, std::string_view key) {
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(key.data(), key.data() + key.size());
  return found != nullptr ? *found : kNull;
}

bool CCommandMembers::has(const Json::Value& object, std::string_view key) {
  return object.isObject() && object.find(key.data(), key.data() + key.size()) != nullptr;
}

std::optional<std::string> CCommandMembers::string(const Json::Value& object, std::string_view key,
                                                   std::string_view operation) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return std::string();
  if (!value.isString()) {
    refuse(operation, key, "a string");
    return std::nullopt;
  }
  return value.asString();
}

std::optional<bool> CCommandMembers::boolean(const Json::Value& object, std::string_view key, bool absent,
                                             std::string_view operation) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return absent;
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0;
  refuse(operation, key, "a boolean");
  return std::nullopt;
}

std::optional<double> CCommandMembers::number(const Json::Value& object, std::string_view key, double absent,
                                              std::string_view operation) {
  const Json::Value& value = member(object, key);
  if (value.isNull()) return absent;
  if (value.isNumeric() && !value.isBool()) return value.asDouble();
  refuse(operation, key, "a number");
  return std::nullopt;
}

std::optional<Json::Value> CCommandMembers::object(const Json::Value& object, std::string_view key,
                                                   std::string_view operation) {
  const Json::Value& value = member(object, key);
  if (value.isNull() || value.isObject()) return value;
  refuse(operation, key, "an object");
  return std::nullopt;
}
