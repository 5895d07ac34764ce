// Nellymoser message bodies of a 1 kHz tone at 22050 Hz, from our encoder, for tests that need
// received or published audio.
#pragma once

#include "bridge_codecs/AudioEncoder.h"
#include "zmpcommon/bytebuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace zmp;

inline std::vector<std::shared_ptr<IByteBuffer>> nellyToneMessages(size_t count) {
  constexpr unsigned kRate = 22050;
  auto encoder = IAudioEncoder::createEncoder(kAudioNelly);
  TMicrophoneMode mode;
  mode.rateIndex = 1;
  mode.bitsPerSample = 16;
  if (!encoder || !encoder->init(mode)) return {};
  std::vector<int16_t> tone(kRate);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / kRate));
  std::vector<std::shared_ptr<IByteBuffer>> out;
  CBuffer<std::byte> body(0);
  size_t at = 0;
  const auto* bytes = reinterpret_cast<const std::byte*>(tone.data());
  const size_t total = tone.size() * 2;
  while (out.size() < count) {
    if (at >= total) at = 0;
    body.clear();
    const size_t used = encoder->encode({bytes + at, total - at}, body);
    if (used == 0) {
      if (at == 0) return out;  // the encoder takes nothing at all
      at = 0;
      continue;
    }
    at += used;
    if (body.unread() == 0) continue;
    auto buffer = IByteBuffer::Create(static_cast<unsigned>(body.unread()));
    buffer->CopyFrom(body.data(), static_cast<unsigned>(body.unread()));
    out.push_back(buffer);
  }
  return out;
}

