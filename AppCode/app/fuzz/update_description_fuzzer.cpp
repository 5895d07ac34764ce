// An update description from the update server, read for both platform choices, and its versions
// compared with the running one.
#include "app/MacQuenthBrowserClient.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool intel : {false, true}) {
    for (const auto& release : MacQuenthBrowserClient::readReleases(text, intel)) {
      MacQuenthBrowserClient::isNewerVersion(release.version, MacQuenthBrowserClient::runningVersion());
    }
  }
  return 0;
}
