// The picture size a Sorenson Spark picture header announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct TSorensonPictureSize {
  int width;
  int height;
};

// The size of the picture that `frame` (the message's video data) starts; nothing when the
// frame holds no whole picture header or one of a reserved size format.
std::optional<TSorensonPictureSize> sorensonPictureSize(const uint8_t* frame, size_t length);
