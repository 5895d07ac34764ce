// Property lists in their XML form, as bundles keep them (Info.plist, launch-agent property
// lists, string tables). A value is a string, integer, real, boolean, date, data, array or
// dictionary; dictionaries keep the order of their keys so that a file written back reads the
// same. Scalars keep their text as written (data stays Base64), so rewriting a file changes only
// what the caller changed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

class PropertyList {
 public:
  enum class Type { kString, kInteger, kReal, kBoolean, kDate, kData, kArray, kDictionary };

  // Files larger than this are not property lists of ours.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  static PropertyList string(std::string text);
  static PropertyList array();
  static PropertyList dictionary();

  // None when the bytes are not a well-formed XML property list.
  static std::optional<PropertyList> parseXml(std::string_view bytes);
  static std::optional<PropertyList> readFile(const std::filesystem::path& path);

  std::string toXml() const;
  // Writes a temporary file beside `path` and renames it over `path`.
  bool writeFileAtomically(const std::filesystem::path& path) const;

  Type type() const { return type_; }
  bool isDictionary() const { return type_ == Type::kDictionary; }
  bool isArray() const { return type_ == Type::kArray; }

  // The text of a string value; none for other types.
  std::optional<std::string> stringValue() const;
  bool boolValue() const { return type_ == Type::kBoolean && boolean_; }
  // Scalar text as written (integer, real, date and data too).
  const std::string& text() const { return text_; }

  // Array elements, or dictionary values in key order.
  std::vector<PropertyList>& items() { return items_; }
  const std::vector<PropertyList>& items() const { return items_; }
  const std::vector<std::string>& keys() const { return keys_; }

  // Dictionary lookups; null when absent or not a dictionary.
  PropertyList* find(std::string_view key);
  const PropertyList* find(std::string_view key) const;
  // The string under `key` of a dictionary.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Sets or adds a dictionary entry (no effect on other types).
  void set(std::string_view key, PropertyList value);

 private:
  explicit PropertyList(Type type) : type_(type) {}

  Type type_;
  bool boolean_ = false;
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<PropertyList> items_;

  friend class PropertyListReader;
};

}  // namespace plist
