#pragma once
// What the screen codec tests share: ffmpeg run on files in a private folder, ZLV files read and
// written, test pictures, and the screen encoder driven frame by frame.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/capture/ScreenVideoCompressor.h"
#include "core/capture/testing/ScreenEncoderDriver.h"

namespace screencodec {

using Bytes = std::vector<uint8_t>;
using EncoderDriver = ScreenEncoderDriver;

// A folder of its own, removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "screencodec-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

// The payloads of a ZLV file's video tags.
inline std::vector<Bytes> ReadVideoTags(const Bytes& file) {
    std::vector<Bytes> tags;
    if (file.size() < 13 || std::memcmp(file.data(), "FLV", 3) != 0) return tags;
    size_t at = (size_t{file[5]} << 24 | size_t{file[6]} << 16 | size_t{file[7]} << 8 | file[8]) + 4;
    while (at + 11 <= file.size()) {
        const size_t size = size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        if (at + 11 + size > file.size()) break;
        if (file[at] == 9) tags.emplace_back(file.begin() + at + 11, file.begin() + at + 11 + size);
        at += 11 + size + 4;
    }
    return tags;
}

// A ZLV file of video tags, 40 ms apart.
inline Bytes WriteVideoTags(const std::vector<Bytes>& payloads) {
    Bytes file = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    uint32_t time = 0;
    for (const Bytes& payload : payloads) {
        const auto size = static_cast<uint32_t>(payload.size());
        const uint8_t header[11] = {9,
                                    static_cast<uint8_t>(size >> 16),
                                    static_cast<uint8_t>(size >> 8),
                                    static_cast<uint8_t>(size),
                                    static_cast<uint8_t>(time >> 16),
                                    static_cast<uint8_t>(time >> 8),
                                    static_cast<uint8_t>(time),
                                    static_cast<uint8_t>(time >> 24),
                                    0,
                                    0,
                                    0};
        file.insert(file.end(), header, header + 11);
        file.insert(file.end(), payload.begin(), payload.end());
        const uint32_t tag = size + 11;
        const uint8_t back[4] = {static_cast<uint8_t>(tag >> 24), static_cast<uint8_t>(tag >> 16),
                                 static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
        file.insert(file.end(), back, back + 4);
        time += 40;
    }
    return file;
}

// Picture n of a moving scene, blue, green, red rows top first: a gradient background, a
// rectangle that moves and a band of noise that changes every frame.
inline Bytes Scene(int32_t width, int32_t height, int32_t n) {
    Bytes picture(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            p[2] = static_cast<uint8_t>(x + y);
            const int32_t left = (n * 13) % std::max(1, width - 20);
            if (x >= left && x < left + 20 && y >= height / 4 && y < height / 2) p[0] = p[1] = p[2] = 0xF0;
            if (y >= height - 6 && x < width / 3) {
                noise = noise * 1664525u + 1013904223u;
                p[0] = static_cast<uint8_t>(noise >> 24), p[1] = static_cast<uint8_t>(noise >> 16);
                p[2] = static_cast<uint8_t>(noise >> 8);
            }
        }
    return picture;
}

// One frame through the encoder; what went wrong fails the test.
inline Bytes Encode(EncoderDriver& driver, int32_t* percent = nullptr) {
    std::string error;
    Bytes payload = driver.Encode(percent, &error);
    if (!error.empty()) ADD_FAILURE() << error;
    return payload;
}

}  // namespace screencodec
