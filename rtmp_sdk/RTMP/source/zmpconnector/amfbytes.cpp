#include "zmpconnector/amfbytes.h"

#include <algorithm>
#include <limits>

#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace NsZmpConnector::NsAmf::detail {

ContiguousBytes::ContiguousBytes(const IByteBuffer* buffer) {
  // An empty view may lie past its source's blocks, where asking for blocks is an error.
  if (buffer == nullptr || buffer->Size() == 0) {
    return;
  }
  m_Size = buffer->Size();
  if (buffer->NumContiguousBuffers() == 1) {
    const IByteBuffer::Block block = buffer->GetContiguousBuffer(0);
    if (block.second >= m_Size) {
      m_Data = reinterpret_cast<const std::uint8_t*>(block.first);
      return;
    }
  }
  m_Copy.resize(m_Size);
  buffer->CopyTo(reinterpret_cast<std::byte*>(m_Copy.data()), m_Size);
  m_Data = m_Copy.data();
}

namespace {

// Scratch room above this is given back after the encode that needed it.
constexpr std::size_t kScratchKept = std::size_t{1} << 20;

}  // namespace

std::vector<std::uint8_t>& encodeScratch() {
  thread_local std::vector<std::uint8_t> scratch;
  return scratch;
}

void trimEncodeScratch(std::vector<std::uint8_t>& scratch) {
  if (scratch.size() > kScratchKept) std::vector<std::uint8_t>().swap(scratch);
}

void ByteWriter::grow(std::uint32_t length) {
  // A fixed target was sized by the caller; running past it is a fault of the sizing.
  ZMP_ASSERT(m_Storage != nullptr);
  const std::size_t used = position();
  const std::uint64_t needed = std::uint64_t{used} + length;
  ZMP_ASSERT(needed <= std::numeric_limits<std::uint32_t>::max());
  const std::size_t size = std::max<std::size_t>({static_cast<std::size_t>(needed), m_Storage->size() * 2, kFirstGrowth});
  m_Storage->resize(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
  m_Begin = m_Storage->data();
  m_Cursor = m_Begin + used;
  m_End = m_Begin + m_Storage->size();
}

}  // namespace NsZmpConnector::NsAmf::detail

}  // namespace zmp
