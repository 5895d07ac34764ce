#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/net/CookieText.h"

using namespace mediasdk;

// The bytes split at the first newline into a stored and an incoming cookie text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\n');
    const std::string stored = split == std::string::npos ? text : text.substr(0, split);
    const std::string incoming = split == std::string::npos ? std::string() : text.substr(split + 1);
    const std::string merged = mergeCookieText(stored, incoming);
    (void)mergeCookieText(merged, incoming);
    return 0;
}
