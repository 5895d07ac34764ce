#pragma once
// One band of a DXT conversion: rows of 4 x 4 blocks encoded one after the other into contiguous
// output. The poster keeps the record alive until the worker's job is done; the job advances
// output and rowPixels in place, so a record serves one run.

#include <cstdint>

struct DxtBandJob {
    // Job kind of the background thread pool.
    static constexpr int32_t kJobKind = 10;
    using EncodeBlock = void (*)(const uint8_t* pixels, uint32_t pitch, uint8_t* output);

    EncodeBlock encodeBlock = nullptr;
    int32_t blockRows = 0;
    int32_t blocksPerRow = 0;
    uint32_t blockUnits = 1;  // 8-byte units per output block: 1 DXT1, 2 DXT5
    uint8_t* output = nullptr;
    const uint8_t* rowPixels = nullptr;
    uint32_t pitch = 0;

    void Run();
    // The entry the background threads call with the record.
    static void RunJob(void* job) { static_cast<DxtBandJob*>(job)->Run(); }
};
