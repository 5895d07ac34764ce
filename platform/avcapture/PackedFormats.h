// Conversion of what V4L2 cameras deliver into the packed 4:2:2 layout sessions hand over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avcapture {

// Y0 Cb Y1 Cr rows into Cb Y0 Cr Y1 rows; `width` pixels (even) a row.
void yuyvToUyvy(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* target, size_t targetBytesPerRow, int width,
                int height);

}  // namespace avcapture
