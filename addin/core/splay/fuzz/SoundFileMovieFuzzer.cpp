// Reads arbitrary bytes as the MP3 file of a sound-file load that arrives piece by piece (the
// first byte picks the pieces' sizes, the second where the first frame is said to start): the
// counters never pass the bytes, and a start at any offset stays within the frames.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/splay/SoundFileMovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const size_t piece = 1 + data[0] * 7u, first = data[1];
    data += 2, size -= 2;
    SoundFileMovie movie(true);
    std::vector<uint8_t> soFar;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(piece, size - at);
        soFar.insert(soFar.end(), data + at, data + at + n);
        at += n;
        // A copy each time, as a growing buffer moves.
        const std::vector<uint8_t> bytes = soFar;
        movie.Arrived(bytes.data(), bytes.size(), first);
        if (movie.DecodedBytes() > movie.ReceivedBytes() || movie.ReceivedBytes() != static_cast<int64_t>(size_t{at}) ||
            movie.FrameCount() < 0 || movie.DurationMs() < 0)
            std::abort();
    }
    for (double seconds : {0.0, 0.5, 3.0, 1e12, -1.0}) {
        SoundFileMovie::Seek seek;
        if (movie.SeekTo(seconds, &seek) &&
            (seek.frame < 0 || seek.frame >= movie.FrameCount() || seek.samplePosition < 0))
            std::abort();
    }
    return 0;
}
