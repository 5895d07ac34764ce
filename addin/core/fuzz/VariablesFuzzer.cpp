// URL-encoded variable lists from content: every flag combination over arbitrary text; what is
// decoded stays within three bytes a byte of text and the decoder ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/VariableSink.h"

namespace {
class Sink : public VariableSink {
public:
    void SetStringVariable(const char* name, const char* value) override {
        bytes += std::strlen(name) + std::strlen(value);
    }
    size_t bytes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::strlen(text.c_str()));
    for (int32_t flags = 0; flags < 16; ++flags) {
        Sink sink;
        CorePlayer::DecodeVariables(&sink, text.c_str(), (flags & 1) != 0, (flags & 2) != 0 ? 9 : 5, (flags & 4) != 0,
                                    (flags & 8) != 0, nullptr, (flags & 1) == 0);
        if (sink.bytes > text.size() * 3) std::abort();
    }
    return 0;
}
