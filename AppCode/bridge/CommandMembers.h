// Typed reads of the members of a page command. The page's JSON is outside input: a member of
// the wrong kind refuses the command (with a log line) instead of throwing from the JSON library.
// An absent member and a null read as the default.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

class CCommandMembers {
 public:
  // False, with a log line naming `operation`, for anything but an object.
  static bool isObject(const Json::Value& command, std::string_view operation);
  // The member of an object (or null), null when absent.
  static const Json::Value& member(const Json::Value& object, std::string_view key);
  static bool has(const Json::Value& object, std::string_view key);
  // Text members: a string, or empty for null.
  static std::optional<std::string> string(const Json::Value& object, std::string_view key,
                                           std::string_view operation);
  // Flag members: a boolean, or a number (not 0 is true); `absent` for null.
  static std::optional<bool> boolean(const Json::Value& object, std::string_view key, bool absent,
                                     std::string_view operation);
  // Number members: `absent` for null.
  static std::optional<double> number(const Json::Value& object, std::string_view key, double absent,
                                      std::string_view operation);
  // Object members: an object, or null.
  static std::optional<Json::Value> object(const Json::Value& object, std::string_view key,
                                           std::string_view operation);
};
