#include "mac/NSLocalizedString.h"

#include "mac/NSBundle.h"
#include "mac/NSLocale.h"

#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace {
// A table larger than this is not a string table.
constexpr std::uintmax_t kMaxTableBytes = 4 * 1024 * 1024;

using Table = std::map<std::string, std::string>;
std::mutex g_mutex;
std::map<std::string, Table>& tables() {
  static std::map<std::string, Table> all;
  return all;
}

Table readTable(const std::string& language) {
  Table table;
  // A language code is letters only (NSLocale): it cannot leave the resource folder.
  const std::filesystem::path path =
      std::filesystem::path(NSBundle::mainBundle().resourcePath()) / (language + ".lproj") / NSStringTables::kTableFile;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxTableBytes) return table;
  std::ifstream in(path, std::ios::binary);
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  try {
    if (!in || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return table;
  } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
    return table;
  }
  for (const std::string& key : root.getMemberNames()) {
    if (root[key].isString()) table[key] = root[key].asString();
  }
  return table;
}

std::optional<std::string> lookUp(const std::string& language, const std::string& key) {
  auto it = tables().find(language);
  if (it == tables().end()) it = tables().emplace(language, readTable(language)).first;
  auto found = it->second.find(key);
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}
}  // namespace

std::string NSLocalizedString(const std::string& key) {
  const std::string language = NSLocale::currentLocale().languageCode();
  std::lock_guard lock(g_mutex);
  if (auto text = lookUp(language, key)) return *text;
  if (auto text = lookUp(NSStringTables::kShippedLanguage, key)) return *text;
  return key;
}

void NSStringTables::forgetForTesting() {
  std::lock_guard lock(g_mutex);
  tables().clear();
}
