#include <cstdint>
#include <cstdlib>

#include "mediasdk/sdk/TagDictionary.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TagDictionary dictionary;
    if (!TagDictionary::fromID3Tag(data, size, &dictionary)) {
        if (dictionary.count() != 0) std::abort();
        return 0;
    }
    // Every frame lies inside the input, after its ten-byte header.
    size_t total = 0;
    for (size_t i = 0; i < dictionary.count(); ++i) {
        if (dictionary.entry(i).name.size() != 4) std::abort();
        total += dictionary.entry(i).bytes.size() + 10;
    }
    if (total + 10 > size && dictionary.count() != 0) std::abort();
    std::string type;
    if (!dictionary.lookup("_dictionaryType", &type) || type != "ID3") std::abort();
    return 0;
}
