#pragma once
// DXT1 and DXT5 compression of 32-bit pixels (alpha in bits 24-31, red 16-23, green 8-15, blue
// 0-7) into standard blocks, ceil(width / 4) a block row, the block rows one after the other. A
// fast encoder: the end points of each block come from DXTColorEndpoints and every pixel is
// projected onto the line between them. Bands of block rows run on the calling thread and on
// idle threads of the background pool.

#include <cstddef>
#include <cstdint>

class BackgroundThreadPool;

enum DxtFormatCode : int32_t { kDxtFormat1 = 1, kDxtFormat1Alt = 2, kDxtFormat5 = 5 };

constexpr int32_t kDxtMaxBands = 15;

// On success *output receives a new buffer of *outputSize bytes that the caller frees with
// systemFree. Fails, allocating nothing, for missing pixels or output addresses, a size that is
// not positive, a stride below width x 4 or a format code other than 1, 2 and 5.
bool DxtCompress(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t format, uint8_t** output,
                 size_t* outputSize, BackgroundThreadPool* pool);

// One block from its top-left pixel and the stride in bytes.
void DxtEncodeBlockDXT1(const uint8_t* pixels, uint32_t stride, uint8_t* output);
void DxtEncodeBlockDXT5(const uint8_t* pixels, uint32_t stride, uint8_t* output);

// How many bands a conversion of these many block rows and blocks per row is cut into when
// idleThreads background threads are idle (at most 15 are counted).
int32_t DxtBandCount(int32_t idleThreads, int32_t blocksPerRow, int32_t blockRows);
