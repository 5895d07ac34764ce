#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sobject/SBitmap.h"

// Test pictures and what the real tools make of them.
namespace jpegtest {

// A picture with gradients, edges and noise, as binary PPM.
std::string MakePpm(int width, int height, uint32_t seed = 1);
// Runs a tool over stdin and gives its stdout; fails the test when it does not exit with one of
// the accepted statuses.
std::string RunTool(const std::vector<std::string>& command, const std::string& input, int acceptedStatus = 0);
std::string ImageMagick();

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // opaque ARGB words
};
// A binary PGM or PPM as opaque ARGB words.
Picture FromPnm(const std::string& pnm);
Picture FromBitmap(SBitmap& bitmap);

// The first marker segment of the type (its marker's offset), or npos.
size_t FindMarker(const std::string& jpeg, uint8_t type);
// The stream with an APP14 deblocking hint of the strength behind its SOI.
std::string WithHint(const std::string& jpeg, uint16_t strength);

}  // namespace jpegtest
