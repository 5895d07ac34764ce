#include "app_base/InstallerConfig.h"

#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"
#include "mac/NSBundle.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef QUENTH_UPDATE_DESCR_URL
#define QUENTH_UPDATE_DESCR_URL "https://www.velnor.example/go/UpdateDescr"
#endif

namespace pt = boost::property_tree;

namespace {
constexpr int kDefaultMaxLogFiles = 10;

std::string readIniValue(const char* section, const char* key) {
  pt::ptree tree = readInstallerIniFile();
  auto child = tree.get_child_optional(pt::ptree::path_type(section, '\0'));
  if (!child) return {};
  auto value = child->get_child_optional(pt::ptree::path_type(key, '\0'));
  return value ? value->data() : std::string();
}
}  // namespace

pt::ptree readInstallerIniFile() {
  std::filesystem::path file = std::filesystem::path(NSBundle::mainBundle().bundlePath()).parent_path() / "quenth.cfg";
  std::ifstream in(file);
  if (!in) return {};
  try {
    return CPlatformConfig::parseCfg(in);
  } catch (const std::exception&) {
    return {};
  }
}

std::wstring CInstallerConfig::getUpdateDescrUrl() {
  std::string value = readIniValue("paths", "updateDescr");
  if (value.empty()) value = QUENTH_UPDATE_DESCR_URL;
  return CStringUtils::WideFromString(value);
}

std::string CInstallerConfig::getCustomLogLocation() { return readIniValue("Logging", "location"); }

int CInstallerConfig::getMaxLogFiles() {
  std::string value = readIniValue("Logging", "maxLogFiles");
  if (value.empty()) return kDefaultMaxLogFiles;
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(begin, &end, 10);
  if (end == begin) return kDefaultMaxLogFiles;
  if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return n < 0 ? INT_MIN : INT_MAX;
  return static_cast<int>(n);
}
