#include <cstddef>
#include <cstdint>
#include <string>

#include "media/boxes/BoxReader.h"
#include "media/boxes/Z4VException.h"
#include "media/boxes/testing/MemoryMediaFile.h"

// Arbitrary bytes read as a box file: the library's exception or a tree, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryMediaFile file(std::string(reinterpret_cast<const char*>(data), size));
    vlnr::z4v::MediaFileStream stream(&file);
    vlnr::z4v::RootBox root(&stream, nullptr, nullptr);
    try {
        for (size_t i = 0; root.getChild(i) != nullptr; ++i) {
            if (i > size) __builtin_trap();
        }
    } catch (const vlnr::z4v::Exception&) {
    }
    return 0;
}
