// The page's allow and deny lists of application names, any 32-bit characters, converted and
// matched against names from the system of any bytes.
#include "media_screen/MacScreenCameraManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the input: page names (32-bit characters, 0 separates) and a name from
  // the system (bytes).
  if (size < 1) return 0;
  const size_t split = std::min<size_t>(size - 1, static_cast<size_t>(data[0]) * 4);
  std::vector<std::wstring> names(1);
  for (size_t i = 1; i + 4 <= 1 + split; i += 4) {
    uint32_t c = 0;
    std::memcpy(&c, data + i, 4);
    if (c == 0) {
      names.emplace_back();
    } else {
      names.back() += static_cast<wchar_t>(c);
    }
  }
  MacScreenCameraManager manager;
  manager.SetApplicationBlacklist(names);
  manager.SetApplicationWhitelist(names);
  if (manager.denyList.size() != names.size()) __builtin_trap();
  const std::string system(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);
  for (const auto& name : manager.denyList) {
    MacScreenCameraManager::NameMatches(name, system);
    // A name always matches itself.
    if (!MacScreenCameraManager::NameMatches(name, name)) __builtin_trap();
  }
  return 0;
}
