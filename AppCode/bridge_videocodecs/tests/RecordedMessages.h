// Recorded runs of video messages in the fuzz targets' form: each message a 16-bit little-endian
// length and that many bytes, the first giving the frame type in its high four bits.
#pragma once

#include "bridge_media/MediaMessages.h"

#include <cstddef>
#include <string>
#include <vector>

// The message bodies of the file in the test data folder, each with the codec id put into the
// low four bits of its first byte. Empty when the file cannot be read.
std::vector<std::vector<std::byte>> recordedMessages(const std::string& name, TVideoCodec codec);
