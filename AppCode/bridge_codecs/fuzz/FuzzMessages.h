// Feeds fuzz input to a decoder as a stream of audio messages of one codec. The first byte gives
// the low four bits of every header byte (rate, size, channels); then each message is a 16-bit
// little-endian length and that many payload bytes.
#pragma once

#include "bridge_codecs/AudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void decodeMessages(int soundFormat, const uint8_t* data, size_t size) {
  constexpr size_t kLengthBytes = 2;
  if (size == 0) return;
  const auto header = static_cast<uint8_t>((soundFormat << 4) | (data[0] & 0x0F));
  auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(header));
  if (!decoder) return;
  size_t at = 1;
  while (at + kLengthBytes <= size) {
    size_t length = data[at] | (size_t{data[at + 1]} << 8);
    at += kLengthBytes;
    if (length > size - at) length = size - at;
    auto* body = new std::byte[1 + length];
    body[0] = static_cast<std::byte>(header);
    if (length != 0) std::memcpy(body + 1, data + at, length);
    at += length;
    CAudioMessage message(std::chrono::milliseconds(0), {body, 1 + length}, true);
    if (IAudioDecoder::isRateChangeMsg(message)) continue;
    auto packet = decoder->decode(message);
    if (packet && packet->size() != 0) {
      volatile std::byte last = packet->audioData()[packet->size() - 1];
      (void)last;
    }
  }
}
