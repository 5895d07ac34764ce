#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"

namespace {

// AAC blocks are packets of a stream: the rest is a run of packets, each after a one-byte length,
// handed over one by one with frames asked for after each.
void fuzzPackets(const uint8_t* data, size_t size, uint32_t format, int ask) {
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(format & kSoundCodecMask, nullptr));
    if (!d) return;
    std::vector<int16_t> out(2 * 5000);
    size_t pos = 0;
    bool first = true;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        std::vector<uint8_t> bytes(data + pos + 1, data + pos + 1 + length);
        pos += 1 + length;
        CompressedSoundData block;
        block.format = format;
        block.SetData(bytes.data());
        block.length = static_cast<int32_t>(bytes.size());
        d->Setup(&block, first, false);
        first = false;
        d->Decompress((ask & 1) ? nullptr : out.data(), 1 + ask * 37);
    }
    d->Decompress(out.data(), 5000);
}

}  // namespace

// First byte: the sound format byte; second: how the frames are asked for; the rest: the block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if ((data[0] & kSoundCodecMask) == kSoundCodecAAC) {
        fuzzPackets(data + 2, size - 2, data[0], data[1] % 64);
        return 0;
    }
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
