// Any bytes as a cursor file: a read image has the size its pixels give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platformplayer/cursors/CursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CursorImage image;
    std::string error;
    if (CursorFile::Read(data, size, &image, &error)) {
        if (image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) ||
            image.hotSpotX >= image.width || image.hotSpotY >= image.height)
            std::abort();
        (void)image.Premultiplied();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
