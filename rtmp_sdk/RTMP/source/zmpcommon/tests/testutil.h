#pragma once

// Helpers shared by the common layer's tests: building segmented buffers from byte lists,
// reading them back, and the regular expression of a library assertion message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zmpcommon/bytebuffer.h"

using namespace zmp;

namespace zmptest {

using Bytes = std::vector<std::uint8_t>;

inline std::byte* NewArray(const Bytes& bytes) {
  auto* data = new std::byte[bytes.size()];
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return data;
}

// A raw buffer with one block per list entry (empty entries give empty blocks).
inline std::shared_ptr<IByteBuffer> MakeBuffer(const std::vector<Bytes>& blocks) {
  auto buffer = IByteBuffer::Create(0, nullptr);
  for (const Bytes& block : blocks) buffer->Append(NewArray(block), static_cast<unsigned>(block.size()));
  return buffer;
}

// Bytes 0, 1, 2, ... of `size`, split into blocks of the given lengths.
inline std::shared_ptr<IByteBuffer> MakeCounting(const std::vector<unsigned>& lengths) {
  auto buffer = IByteBuffer::Create(0, nullptr);
  std::uint8_t next = 0;
  for (unsigned length : lengths) {
    Bytes block(length);
    for (auto& b : block) b = next++;
    buffer->Append(NewArray(block), length);
  }
  return buffer;
}

inline Bytes Read(const IByteBuffer& buffer) {
  Bytes out(buffer.Size());
  buffer.CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer.Size());
  return out;
}

// Reads through the block enumeration instead of CopyTo.
inline Bytes ReadBlocks(const IByteBuffer& buffer) {
  Bytes out;
  for (unsigned i = 0; i < buffer.NumContiguousBuffers(); ++i) {
    const auto [data, length] = buffer.GetContiguousBuffer(i);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
  }
  return out;
}

inline Bytes Counting(unsigned from, unsigned count) {
  Bytes out(count);
  for (unsigned i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(from + i);
  return out;
}

// The death-test pattern of ZMP_ASSERT's message for `condition`, matched literally; `file` is
// a pattern for the source file.
inline std::string AssertionMessage(const std::string& condition, const std::string& file = "[^,]+") {
  std::string escaped;
  for (char c : condition) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) escaped += '\\';
    escaped += c;
  }
  return "Assertion failed: \\(" + escaped + "\\), function [^,]+, file " + file + ", line [0-9]+\\.";
}

}  // namespace zmptest
