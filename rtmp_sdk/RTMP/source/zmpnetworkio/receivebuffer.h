#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "zmpcommon/bytebuffer.h"

namespace zmp {

// The reader's receive storage. Each read goes straight into a block, which is handed on as
// the received buffer when the read filled at least half of it; a shorter read is copied out
// into a buffer of its exact length and the block serves the next read. The block doubles
// while reads fill it (more was waiting) and halves while they use less than a quarter.
class ReceiveBuffer {
 public:
  static constexpr unsigned kMinBlockSize = 4096;
  static constexpr unsigned kMaxBlockSize = 32 * 1024;

  // Where the next read goes, and how many bytes it may take.
  std::pair<std::byte*, unsigned> Space();
  // The `received` (1 to the space's size) bytes that the read put into the space, as a buffer.
  std::shared_ptr<IByteBuffer> Take(unsigned received);

  unsigned BlockSize() const { return m_BlockSize; }

 private:
  std::unique_ptr<std::byte[]> m_Block;
  // Size of m_Block while it exists; of the next block otherwise.
  unsigned m_BlockSize = kMinBlockSize;
  unsigned m_NextSize = kMinBlockSize;
};

}  // namespace zmp
