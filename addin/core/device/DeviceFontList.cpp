#include "core/device/DeviceFontList.h"

#include <algorithm>

namespace {

// Written during static initialisation only, read after.
DeviceFontLister g_lister = nullptr;

}  // namespace

void SetDeviceFontLister(DeviceFontLister lister) { g_lister = lister; }

std::vector<std::string> ListDeviceFonts() {
    if (g_lister == nullptr) return {};
    std::vector<std::string> names = g_lister();
    std::erase_if(names,
                  [](const std::string& name) { return name.empty() || name.front() == '.' || name == "LastResort"; });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
