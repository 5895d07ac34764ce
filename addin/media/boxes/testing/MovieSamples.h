#pragma once

#include <cstdint>
#include <vector>

#include "media/boxes/ByteStream.h"

// A movie's tracks and their samples as our reader sees them, for tests and benchmarks.
struct MovieSample {
    uint64_t offset;
    uint32_t size;
    uint64_t dts;
    uint32_t cts;
    bool key;
    bool operator==(const MovieSample&) const = default;
};

struct MovieTrack {
    uint32_t handler = 0;
    uint32_t timescale = 0;
    std::vector<uint8_t> decoderBox;  // the avcC or esds box behind the entry's fields
    uint32_t width = 0, height = 0, channels = 0;
    float sampleRate = 0;
    std::vector<MovieSample> samples;
    uint64_t span = 0;  // the decode time after the last sample
};

// Every track of a progressive movie; raises the box library's exception on a broken file.
std::vector<MovieTrack> readMovieSamples(vlnr::z4v::MediaFile* file);
