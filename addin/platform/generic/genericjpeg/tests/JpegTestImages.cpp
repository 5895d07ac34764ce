#include "JpegTestImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <unistd.h>

#include "testpeers/runprogram.h"

namespace jpegtest {

std::string MakePpm(int width, int height, uint32_t seed) {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const int edge = ((x / 11 + y / 7) & 1) ? 60 : 0;
            const int r = 128 + static_cast<int>(100 * std::sin(x * 0.13)) + noise;
            const int g = (x * 255) / std::max(1, width - 1) - edge + noise;
            const int b = (y * 255) / std::max(1, height - 1) + edge / 2;
            for (int v : {r, g, b}) out.push_back(static_cast<char>(std::clamp(v, 0, 255)));
        }
    return out;
}

std::string RunTool(const std::vector<std::string>& command, const std::string& input, int acceptedStatus) {
    const auto result = quenth::testpeers::RunProgram(command, std::chrono::seconds(60), input);
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == acceptedStatus) << result.Describe();
    return result.output;
}

std::string ImageMagick() {
    for (const char* path : {"/usr/bin/convert-im6.q16", "/usr/bin/magick"})
        if (access(path, X_OK) == 0) return path;
    ADD_FAILURE() << "ImageMagick is not installed (tools/install-deps)";
    return "/bin/false";
}

Picture FromPnm(const std::string& pnm) {
    Picture picture;
    std::istringstream in(pnm);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    const bool grey = magic == "P5";
    EXPECT_TRUE(grey || magic == "P6");
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    const size_t start = static_cast<size_t>(in.tellg());
    const size_t channels = grey ? 1 : 3;
    EXPECT_GE(pnm.size(), start + count * channels);
    if (pnm.size() < start + count * channels) return picture;
    const auto* p = reinterpret_cast<const uint8_t*>(pnm.data()) + start;
    for (size_t i = 0; i < count; ++i, p += channels)
        picture.pixels.push_back(grey ? 0xFF000000u | p[0] * 0x010101u
                                      : 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    return picture;
}

Picture FromBitmap(SBitmap& bitmap) {
    Picture picture;
    picture.width = bitmap.GetWidth();
    picture.height = bitmap.GetHeight();
    const uint8_t* bits = bitmap.GetBits();
    if (bits == nullptr) return picture;
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(y) * bitmap.GetRowBytes());
        picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
    }
    return picture;
}

size_t FindMarker(const std::string& jpeg, uint8_t type) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        if (static_cast<uint8_t>(jpeg[at + 1]) == type) return at;
        if (static_cast<uint8_t>(jpeg[at + 1]) == 0xDA) break;
        at += 2 + (static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
    }
    return std::string::npos;
}

std::string WithHint(const std::string& jpeg, uint16_t strength) {
    std::string hint = "\xFF\xEE";
    hint += '\0';
    hint += '\x0B';
    hint += "ZDBLK";
    hint += '\0';
    hint += '\0';
    hint += static_cast<char>(strength >> 8);
    hint += static_cast<char>(strength & 0xFF);
    return jpeg.substr(0, 2) + hint + jpeg.substr(2);
}

}  // namespace jpegtest
