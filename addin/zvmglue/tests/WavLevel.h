#pragma once
// The loudest 16-bit sample of a WAV file, for tests that compare what the mixer's null device
// wrote with what ffmpeg decodes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The largest sample of the 16-bit samples in a WAV file's data chunk; -1 when the file has none.
inline int LoudestSample(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            int loudest = 0;
            const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 2 <= end; i += 2) {
                int16_t sample = 0;
                std::memcpy(&sample, &bytes[i], 2);
                loudest = std::max(loudest, std::abs(int{sample}));
            }
            return loudest;
        }
        at += 8 + size + (size & 1);
    }
    return -1;
}
