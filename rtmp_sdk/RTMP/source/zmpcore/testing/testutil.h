#pragma once

// Small helpers shared by the protocol-core tests: byte buffers from literals and back, and
// messages made through the registered rtmp provider.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/imessage.h"

using namespace zmp;

namespace coretest {

using Bytes = std::vector<std::uint8_t>;

inline std::shared_ptr<IByteBuffer> Buffer(const Bytes& bytes) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(bytes.size()), nullptr);
  if (!bytes.empty()) buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return buffer;
}

inline std::shared_ptr<IByteBuffer> Buffer(std::initializer_list<std::uint8_t> bytes) { return Buffer(Bytes(bytes)); }

inline Bytes ToBytes(const std::shared_ptr<IByteBuffer>& buffer) {
  if (!buffer) return {};
  Bytes out(buffer->Size());
  if (!out.empty()) buffer->CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer->Size());
  return out;
}

// A payload of `size` bytes with a recognisable pattern.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

inline std::unique_ptr<IRtmpMessage> Message(EMessageType type, unsigned streamId, unsigned timestamp,
                                             const Bytes& payload) {
  return IRtmpMessage::Create(payload.empty() ? nullptr : Buffer(payload), type, streamId, timestamp);
}

// The providers the connector registers; the chunk reader makes its messages through them.
inline void EnsureProtocols() { RegisterRtmpProtocols(); }

}  // namespace coretest
