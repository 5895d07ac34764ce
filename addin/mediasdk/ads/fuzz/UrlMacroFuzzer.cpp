#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/TrackingMacros.h"

using namespace mediasdk;

namespace {

bool unreservedOrEscape(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            continue;
        if (c != '%' || i + 2 >= s.size() || !isxdigit(uint8_t(s[i + 1])) || !isxdigit(uint8_t(s[i + 2]))) return false;
        i += 2;
    }
    return true;
}

}  // namespace

// Input: a URL, a NUL, a custom parameter value. The URL goes through every macro operation and
// the key-value and clock readers; a value inserted for a macro alone is exactly its escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    const std::string_view url = all.substr(0, nul);
    const std::string_view value = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

    kernel::UTF8String text = adxml::text(url);
    replaceErrorCodeMacro(&text, -2147483647 - 1);
    expandRequestMacros(&text, nullptr);
    adxml::StringMap map;
    adxml::parseKeyValueList(adxml::text(url), "&", "=", &map);
    (void)adxml::clockTimeToSeconds(adxml::text(url));
    (void)adxml::leadingInt(adxml::text(url));

    const kernel::UTF8String escaped = percentEncode(adxml::text(value));
    if (!unreservedOrEscape(adxml::view(escaped))) std::abort();
    return 0;
}
