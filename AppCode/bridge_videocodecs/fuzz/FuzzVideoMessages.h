// Feeds fuzz input to a video decoder as a stream of messages of one codec: each message is a
// 16-bit little-endian length and that many bytes, the first of which gives the frame type in
// its high four bits; the codec id is put into the low four.
#pragma once

#include "bridge_videocodecs/VideoDecompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void decodeVideoMessages(TVideoCodec codec, const uint8_t* data, size_t size) {
  constexpr size_t kLengthBytes = 2;
  constexpr uint8_t kFrameTypeMask = 0xF0;
  auto decoder = IVideoDecompressor::createVideoDeCompressor(codec);
  if (!decoder) return;
  size_t at = 0;
  while (at + kLengthBytes <= size) {
    size_t length = data[at] | (size_t{data[at + 1]} << 8);
    at += kLengthBytes;
    if (length > size - at) length = size - at;
    if (length == 0) continue;
    auto* body = new std::byte[length];
    std::memcpy(body, data + at, length);
    body[0] = static_cast<std::byte>((data[at] & kFrameTypeMask) | static_cast<uint8_t>(codec));
    at += length;
    CVideoMessage message(std::chrono::milliseconds(0), {body, length}, true);
    if (decoder->decompressVideo(std::move(message)) && decoder->gotImage()) {
      const auto [pixels, bytes] = decoder->getBitmap()->rawBuffer();
      if (bytes != 0) {
        volatile std::byte last = pixels[bytes - 1];
        (void)last;
      }
    }
  }
}
