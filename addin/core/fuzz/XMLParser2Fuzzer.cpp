// Tokenises arbitrary UTF-16 units with the 16-bit tokenizer and checks every range it reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/XMLParser2.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::vector<char16_t> text((size - 1) / 2 + 1, 0);
    std::memcpy(text.data(), data + 1, (size - 1) / 2 * 2);
    size_t length = 0;
    while (text[length] != 0) ++length;
    XMLParser2 parser{};
    parser.SetInput(text.data(), static_cast<int>(length), 5 + (mode & 3), (mode & 4) != 0, (mode & 8) != 0);
    XMLToken2 token;
    XMLParser2::ResetToken(&token);
    for (int i = 0; i < 100000 && parser.GetNext(&token) == 0; ++i) {
        if (token.start < 0 || token.length < 0 || static_cast<size_t>(token.start) + token.length > length)
            __builtin_trap();
    }
    XMLParser2::ClearToken(&token);
    return 0;
}
