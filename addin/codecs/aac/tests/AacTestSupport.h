#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Shared by the decoder's tests: test files, our decoding of a whole stream and ffmpeg's.

std::string aacTestDataPath(const std::string& name);
std::vector<uint8_t> readTestFile(const std::string& path);

struct DecodedStream {
    int error = 0;
    std::string errorText;
    int channels = 0;
    int sampleRate = 0;
    size_t frames = 0;           // access units decoded
    size_t crcFailures = 0;      // frames reported as failing their CRC and passed over
    std::vector<float> samples;  // interleaved, 16-bit full scale
};

// Decodes an ADTS stream with our decoder, wanting up to `channels` output channels, SBR pairs
// processed as `sbrMode` says (0 real-valued, 1 complex).
DecodedStream decodeAdtsFile(const std::vector<uint8_t>& bytes, int channels, int sbrMode = 0);
// ffmpeg's native decoder of the file as interleaved floats (full scale 1.0).
std::vector<float> ffmpegDecodeFloat(const std::string& path, int channels, const char* decoder = "aac");

// FAAD2's decoding of the file as interleaved floats; like ours it holds the first frame back.
std::vector<float> faadDecodeFloat(const std::string& path);

double snrDb(const std::vector<float>& reference, const std::vector<float>& test);
// Largest difference of the two signals rounded to 16-bit samples.
int maxPcm16Difference(const std::vector<float>& reference, const std::vector<float>& test);
