// The bundle's string tables: <Resources>/<language>.lproj/Localizable.json, one JSON object of
// key to text per language. A key is looked up in the current locale's language, then in
// English (the table every build ships); only a key that no table knows shows itself.
#pragma once

#include <string>

std::string NSLocalizedString(const std::string& key);

class NSStringTables {
 public:
  // Tables are read once per language; tests that move the bundle forget them.
  static void forgetForTesting();
  static constexpr const char* kTableFile = "Localizable.json";
  static constexpr const char* kShippedLanguage = "en";
};
