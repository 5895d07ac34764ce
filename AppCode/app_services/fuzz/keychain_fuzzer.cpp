// A credential store file as another program may have left it: decoded, encoded and decoded again
// to the same items; the cookie text of each password parsed, and the cookies of its map that have
// the form of cookie values (no quote, or one quoted text) written and parsed again unchanged.
#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"
#include "mac/NSURLCredentialStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = NSURLCredentialStorage::decodeItems(text);
  auto again = NSURLCredentialStorage::decodeItems(NSURLCredentialStorage::encodeItems(items));
  if (again.size() != items.size()) std::abort();
  for (size_t i = 0; i < items.size(); ++i) {
    if (again[i].password != items[i].password || again[i].server != items[i].server) std::abort();
    auto cookies = CPlatformUtils::parseStringToCookieMap(CStringUtils::WideFromString(items[i].password));
    std::erase_if(cookies, [](const auto& cookie) {
      const std::wstring& value = cookie.second;
      const size_t quote = value.find(L'"');
      if (quote == std::wstring::npos) return false;
      return !(quote == 0 && value.size() > 1 && value.find(L'"', 1) == value.size() - 1);
    });
    if (CPlatformUtils::parseStringToCookieMap(CPlatformUtils::cookieMapToString(cookies)) != cookies) std::abort();
  }
  return 0;
}
