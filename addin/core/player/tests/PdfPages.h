#pragma once
// Printed PDF pages read back: the pixels poppler's pdftoppm writes, and the images a page holds.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Rgb {
    int32_t r = 0, g = 0, b = 0;
};

inline bool Near(const Rgb& p, uint32_t rgb, int32_t tolerance) {
    return std::abs(p.r - static_cast<int32_t>((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(p.g - static_cast<int32_t>((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(p.b - static_cast<int32_t>(rgb & 0xFF)) <= tolerance;
}

// A binary PPM as pdftoppm writes it.
struct Ppm {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    Rgb At(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
};

inline bool ReadPpm(const std::filesystem::path& file, Ppm* out) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int32_t maxValue = 0;
    in >> magic >> out->width >> out->height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || out->width <= 0 || out->height <= 0) return false;
    in.get();
    out->bytes.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
    in.read(reinterpret_cast<char*>(out->bytes.data()), static_cast<std::streamsize>(out->bytes.size()));
    return static_cast<bool>(in);
}

inline int32_t PdfImages(const std::string& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    int32_t count = 0;
    for (size_t at = bytes.find("/Subtype /Image"); at != std::string::npos; at = bytes.find("/Subtype /Image", at + 1))
        ++count;
    return count;
}
