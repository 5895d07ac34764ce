// Reads arbitrary bytes as an MP3 file that a streaming Sound load receives piece by piece (the
// first byte picks the pieces' sizes): the block always lies inside the bytes so far, its movie
// counts frames only where they arrived whole, and once the file is whole its block starts where
// the arriving one did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/sdoactions/NativeSoundObject.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/splay/SoundFileMovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t piece = 1 + data[0] * 7u;
    ++data, --size;
    ArrivingMp3 arrival;
    SoundFileMovie movie(true);
    CompressedSoundData block;
    std::vector<uint8_t> soFar;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(piece, size - at);
        soFar.insert(soFar.end(), data + at, data + at + n);
        at += n;
        // A copy each time, as a growing buffer moves.
        const std::vector<uint8_t> bytes = soFar;
        const auto length = static_cast<int32_t>(bytes.size());
        if (arrival.Read(bytes.data(), length, &block)) {
            if (block.data != bytes.data() + arrival.FrameStart() || block.length < 4 ||
                block.data + block.length != bytes.data() + bytes.size() || block.complete != 0)
                std::abort();
        }
        if (arrival.FrameStart() >= 0)
            movie.Arrived(bytes.data(), bytes.size(), static_cast<size_t>(arrival.FrameStart()));
        if (movie.DecodedBytes() > static_cast<int64_t>(bytes.size()) || movie.DurationMs() < 0) std::abort();
        block = CompressedSoundData{};
        if (arrival.FrameStart() >= 0) arrival.Read(bytes.data(), length, &block);
    }
    CompressedSoundData whole;
    if (arrival.FrameStart() >= 0 && ReadMp3FileBlock(soFar.data(), static_cast<int32_t>(soFar.size()), &whole) &&
        whole.data != soFar.data() + arrival.FrameStart())
        std::abort();
    return 0;
}
