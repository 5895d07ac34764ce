#pragma once
// What DXT tests and benchmarks set our encoder beside: images read from PNG into the encoder's
// pixels (blue, green, red, alpha in memory), libsquish's encoder, and a decoder of the blocks
// (libsquish's) with the PSNR of colour and of alpha.

#include <cstdint>
#include <string>
#include <vector>

struct DxtImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height, rows without gaps
};

// Empty (width 0) when the file cannot be read.
DxtImage DxtLoadPng(const std::string& path);
// The image with alpha taken from its green channel, for alpha tests.
DxtImage DxtAlphaFromGreen(const DxtImage& image);

enum class SquishFit { kRange, kCluster };
std::vector<uint8_t> SquishCompress(const DxtImage& image, bool dxt5, SquishFit fit);
DxtImage DxtDecode(const std::vector<uint8_t>& blocks, int32_t width, int32_t height, bool dxt5);

// Over the three colour channels, and over alpha; 99 dB for identical images.
double DxtColourPsnr(const DxtImage& original, const DxtImage& decoded);
double DxtAlphaPsnr(const DxtImage& original, const DxtImage& decoded);
