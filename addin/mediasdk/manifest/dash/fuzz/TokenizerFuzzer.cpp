#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

using namespace mediasdk;

// Any text tokenizes to 0 or one of the named results, never reading past it; every token's
// text is terminated where its length says.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kReferences[] = "<lt\0>gt\0&amp\0\"quot\0";
    std::vector<char> copy(data, data + size);
    for (const bool collapse : {false, true}) {
        MPDXmlTokenizer tokenizer;
        tokenizer.collapseWhitespace = collapse;
        tokenizer.open(copy.data(), false, !collapse, collapse, int32_t(size));
        XmlToken token;
        for (size_t guard = 0; guard <= size + 1; ++guard) {
            const int32_t r = tokenizer.next(&token, kReferences);
            if (r != 0) {
                if (r > 0 || r < -8 || r == -7) __builtin_trap();
                break;
            }
            if (token.name == nullptr || token.name[token.nameLength] != 0 || token.nameLength > size) __builtin_trap();
            for (const XmlAttribute* a = token.attributes; a != nullptr; a = a->next)
                if (std::strlen(a->value) > size) __builtin_trap();
            (void)token.attribute("id");
        }
    }
    return 0;
}
