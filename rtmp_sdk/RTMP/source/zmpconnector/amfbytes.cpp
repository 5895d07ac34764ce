#include "zmpconnector/amfbytes.h"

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

}  // namespace NsZmpConnector::NsAmf::detail
