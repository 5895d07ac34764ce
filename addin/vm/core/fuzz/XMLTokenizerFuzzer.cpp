// The XML scanner over arbitrary text: every call answers a known code, moves forward within the
// input, and a token's text is a string; the scan ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCore.h"
#include "vm/core/String.h"
#include "vm/core/builtins/xml/XMLTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    withFuzzCore([&](ZvmCore* core) {
        // First byte: bit 0 skips whitespace, bit 1 reads the rest as UTF-16 units.
        const uint8_t flags = data[0];
        String* text = nullptr;
        if ((flags & 2) != 0) {
            std::u16string units((size - 1) / 2, u'\0');
            std::memcpy(units.data(), data + 1, units.size() * 2);
            text = core->newStringUTF16(units.data(), static_cast<int32_t>(units.size()));
        } else {
            text = core->newStringUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
        }
        if (text == nullptr) return;
        XMLTokenizer tokenizer(core, text);
        tokenizer.setIgnoreWhitespace((flags & 1) != 0);
        tokenizer.trimText = true;
        XMLTag tag(core);
        const int32_t length = tokenizer.input()->length();
        for (int32_t tokens = 0;; ++tokens) {
            const int32_t before = tokenizer.position;
            const int32_t result = tokenizer.getNext(tag);
            if (result != XMLTokenizer::kToken) {
                if (result > 0 || result < XMLTokenizer::kUnterminatedInstruction) std::abort();
                break;
            }
            if (tokenizer.position <= before || tokenizer.position > length || tag.text == nullptr) std::abort();
            if (tag.attributes->length() % 2 != 0 || tokens > length) std::abort();
        }
    });
    return 0;
}
