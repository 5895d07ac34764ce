#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mp3decoder/Mp3Decoder.h"
#include "core/sndcodec/SoundDecompressorSet.h"

// First byte: the sound format's low bits (the codec is MP3); second: how frames are asked for;
// the rest: the block, counted, decoded and skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    CompressedSoundData block;
    block.format = 0x20 | (data[0] & 0x0F);
    std::vector<uint8_t> bytes(data + 2, data + size);
    block.SetData(bytes.data());
    block.length = static_cast<int32_t>(bytes.size());
    block.sampleCount = 1 << 20;
    block.ComputeSampleCount();
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x20, nullptr));
    d->Setup(&block, true, (data[1] & 1) != 0);
    std::vector<int16_t> out(2 * 4096);
    for (int round = 0; round < 6; ++round) {
        const bool skip = (data[1] >> (round + 1)) & 1;
        if (d->Decompress(skip ? nullptr : out.data(), 1000 + round * 500) == 0 && !skip) break;
    }
    return 0;
}
