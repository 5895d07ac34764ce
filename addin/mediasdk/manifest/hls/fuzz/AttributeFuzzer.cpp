#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;

// Attribute lists split without reading past the line, and every pair lies inside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string_view v(line);
    for (const char* name : {"URI", "BANDWIDTH", "CODECS", "RESOLUTION", "BYTERANGE", ""}) {
        const kernel::UTF8String value = HLSTagParser::getAttribute(v, name);
        if (uint64_t(value.length()) > size) __builtin_trap();
        int32_t w = 0;
        int32_t h = 0;
        const int32_t status = HLSTagParser::parseResolution(value, &w, &h);
        if (status != 0 && status != 12) __builtin_trap();
        int64_t length = 0;
        int64_t offset = 0;
        if (HLSTagParser::parseByteRange({value.c_str(), size_t(value.length())}, 7, &length, &offset) == 0 &&
            (length < 0 || offset < 0 || offset > INT64_MAX - length))
            __builtin_trap();
    }
    std::string_view name;
    std::string_view value;
    int64_t p = int64_t(v.find(':'));
    for (int guard = 0; p >= 0 && guard <= int(size); ++guard) {
        const int64_t next = HLSTagParser::nextAttribute(v, p, &name, &value);
        if (next >= 0 && (next <= p || uint64_t(next) > size || value.empty())) __builtin_trap();
        p = next;
    }
    return 0;
}
