// Answer heads come from servers and request header lines from movies: both readers of the POST
// object must stay inside their input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/osx/MacHTTPPost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MacHTTPPost post(nullptr, nullptr, nullptr);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        post.ParseResponseHeader(text.substr(at, end - at));
        at = end + 1;
    }
    post.SetServer("127.0.0.1", 80, false);
    post.BeginUpload("/", text.c_str(), static_cast<uint32_t>(size));
    return 0;
}
