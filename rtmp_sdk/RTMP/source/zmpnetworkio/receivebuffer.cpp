#include "zmpnetworkio/receivebuffer.h"

#include <algorithm>
#include <cstring>

#include "zmpcommon/bytecopy.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

std::pair<std::byte*, unsigned> ReceiveBuffer::Space() {
  if (!m_Block || m_BlockSize != m_NextSize) {
    m_Block.reset(new std::byte[m_NextSize]);
    m_BlockSize = m_NextSize;
  }
  return {m_Block.get(), m_BlockSize};
}

std::shared_ptr<IByteBuffer> ReceiveBuffer::Take(unsigned received) {
  ZMP_ASSERT(m_Block);
  ZMP_ASSERT(received != 0 && received <= m_BlockSize);
  if (received == m_BlockSize) {
    m_NextSize = std::min(m_BlockSize * 2, kMaxBlockSize);
  } else if (received < m_BlockSize / 4) {
    m_NextSize = std::max(m_BlockSize / 2, kMinBlockSize);
  }
  if (received * 2 >= m_BlockSize) {
    // The buffer's block is the array itself; what lies past `received` is never looked at.
    return IByteBuffer::Create(received, m_Block.release());
  }
  auto* exact = new std::byte[received];
  NsCommon::CopyBytes(exact, m_Block.get(), received);
  return IByteBuffer::Create(received, exact);
}

}  // namespace zmp
