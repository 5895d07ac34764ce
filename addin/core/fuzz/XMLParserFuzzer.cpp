// Tokenises arbitrary bytes with the 8-bit tokenizer under each version and white-space mode.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/XMLParser.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    // The first byte picks the mode; the rest is the text, which ends at its first NUL.
    const uint8_t mode = data[0];
    auto* text = static_cast<char*>(zvm::systemAlloc(size, zvm::kSystemAllocZero));
    std::memcpy(text, data + 1, size - 1);
    XMLParser parser{};
    parser.SetInput(text, 5 + (mode & 3), (mode & 4) != 0, false, (mode & 8) != 0);
    parser.condenseWhite = (mode & 16) != 0;
    XMLToken token;
    XMLParser::ResetToken(&token);
    for (int i = 0; i < 100000 && parser.GetNext(&token, kStandardXMLEntities) == 0; ++i) {
        if (std::strlen(token.text) >= size) __builtin_trap();  // never longer than the input
        (void)token.GetAttribute("a");
    }
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    return 0;
}
