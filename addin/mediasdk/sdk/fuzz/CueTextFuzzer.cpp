#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediasdk/sdk/TagDictionary.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TagDictionary dictionary = TagDictionary::fromCueText(data, size);
    // Every entry is a key and its value from the text, found again by its key.
    size_t total = 0;
    for (size_t i = 0; i < dictionary.count(); ++i) {
        const TagDictionary::Entry& e = dictionary.entry(i);
        if (e.name.empty()) std::abort();
        total += e.name.size() + e.bytes.size() + 3;
        std::string value;
        if (!dictionary.lookup(e.name, &value)) std::abort();
    }
    if (total > size) std::abort();
    return 0;
}
