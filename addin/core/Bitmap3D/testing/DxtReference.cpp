#include "core/Bitmap3D/testing/DxtReference.h"

#include <png.h>
#include <squish.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kIdenticalPsnr = 99.0;

// Blue, green, red, alpha in memory to libsquish's red, green, blue, alpha and back.
std::vector<uint8_t> ToRgba(const DxtImage& image) {
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        rgba[4 * i] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
    }
    return rgba;
}

double Psnr(const DxtImage& a, const DxtImage& b, int firstShift, int channels) {
    double squared = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < channels; ++c) {
            const int shift = firstShift + 8 * c;
            const double d = double((a.pixels[i] >> shift) & 0xFF) - double((b.pixels[i] >> shift) & 0xFF);
            squared += d * d;
        }
    const double mse = squared / double(a.pixels.size() * size_t(channels));
    return mse == 0 ? kIdenticalPsnr : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

DxtImage DxtLoadPng(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    DxtImage image;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(png.width) * png.height);
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) return image;
    image.width = static_cast<int32_t>(png.width);
    image.height = static_cast<int32_t>(png.height);
    image.pixels = std::move(pixels);
    return image;
}

DxtImage DxtAlphaFromGreen(const DxtImage& image) {
    DxtImage out = image;
    for (uint32_t& p : out.pixels) p = (p & 0x00FFFFFFu) | (((p >> 8) & 0xFF) << 24);
    return out;
}

std::vector<uint8_t> SquishCompress(const DxtImage& image, bool dxt5, SquishFit fit) {
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) |
                      (fit == SquishFit::kRange ? squish::kColourRangeFit : squish::kColourClusterFit);
    std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(image.width, image.height, flags)));
    const std::vector<uint8_t> rgba = ToRgba(image);
    squish::CompressImage(rgba.data(), image.width, image.height, blocks.data(), flags);
    return blocks;
}

DxtImage DxtDecode(const std::vector<uint8_t>& blocks, int32_t width, int32_t height, bool dxt5) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    squish::DecompressImage(rgba.data(), width, height, blocks.data(), dxt5 ? squish::kDxt5 : squish::kDxt1);
    DxtImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t{rgba[4 * i + 2]} | uint32_t{rgba[4 * i + 1]} << 8 | uint32_t{rgba[4 * i]} << 16 |
                          uint32_t{rgba[4 * i + 3]} << 24;
    return image;
}

double DxtColourPsnr(const DxtImage& original, const DxtImage& decoded) { return Psnr(original, decoded, 0, 3); }

double DxtAlphaPsnr(const DxtImage& original, const DxtImage& decoded) { return Psnr(original, decoded, 24, 1); }
