// quenth.cfg as the configuration reader sees it: any bytes give a tree or a parse error, never a
// crash; values are then looked up the way getValuesFromCfg does.
#include "app_base/PlatformConfig.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto tree = CPlatformConfig::parseCfg(in);
    for (const char* section : {"Logging", "Offline", "DEBUG", "paths"}) {
      if (auto child = tree.get_child_optional(boost::property_tree::ptree::path_type(section, '\0'))) {
        for (const auto& [key, value] : *child) (void)value.data().size();
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
