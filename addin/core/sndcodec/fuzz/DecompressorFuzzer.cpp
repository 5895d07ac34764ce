#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"

// First byte: the sound format byte; second: how the frames are asked for; the rest: the block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CompressedSoundData block;
    block.format = data[0];
    std::vector<uint8_t> bytes(data + 2, data + size);
    block.SetData(bytes.data());
    block.length = static_cast<int32_t>(bytes.size());
    block.sampleCount = static_cast<int32_t>(bytes.size() * 4);
    block.ComputeSampleCount();
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(block.format & kSoundCodecMask, nullptr));
    if (!d) return 0;
    d->Setup(&block, true, false);
    std::vector<int16_t> out(2 * 5000);
    const int step = 1 + data[1] % 64 * 37;
    for (int round = 0; round < 8; ++round) {
        const bool skip = (data[1] >> (round % 8)) & 1;
        if (d->Decompress(skip ? nullptr : out.data(), step) == 0) break;
    }
    if (data[1] & 0x80) d->DecompressLost(out.data(), step);
    return 0;
}
