#include "zmpcommon/bytebuffer.h"

#include <algorithm>
#include <cstring>

#include "zmpcommon/bytebufferview.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

// ContigousBuffer ------------------------------------------------------------------------------

ContigousBuffer::ContigousBuffer(ContigousBuffer&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr)),
      m_nBufferSize(std::exchange(other.m_nBufferSize, 0)),
      m_nDropped(std::exchange(other.m_nDropped, 0)),
      m_Owner(std::move(other.m_Owner)) {}

ContigousBuffer& ContigousBuffer::operator=(ContigousBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    m_Data = std::exchange(other.m_Data, nullptr);
    m_nBufferSize = std::exchange(other.m_nBufferSize, 0);
    m_nDropped = std::exchange(other.m_nDropped, 0);
    m_Owner = std::move(other.m_Owner);
  }
  return *this;
}

void ContigousBuffer::Drop(unsigned numBytes) {
  ZMP_ASSERT((m_nDropped + numBytes) <= m_nBufferSize);
  m_nDropped += numBytes;
}

IByteBuffer::Block ContigousBuffer::Release() {
  IByteBuffer::Block out{m_Data, m_nBufferSize};
  // A shared block's storage is not ours to give away: the caller gets a copy.
  if (m_nDropped != 0 || m_Owner) {
    const unsigned length = Length();
    out = {new std::byte[length], length};
    if (length != 0) std::memcpy(out.first, Live(), length);
    Free();
  }
  m_Owner.reset();
  m_Data = nullptr;
  m_nBufferSize = 0;
  m_nDropped = 0;
  return out;
}

void ContigousBuffer::CopyIn(unsigned dstOffset, const IByteBuffer* src, unsigned srcPos,
                             unsigned copyLen) {
  ZMP_ASSERT(src);
  ZMP_ASSERT(copyLen);
  ZMP_ASSERT(dstOffset + copyLen <= size());
  std::byte* dst = Live() + dstOffset;
  const unsigned numSrcBlocks = src->NumContiguousBuffers();
  for (unsigned i = 0; i < numSrcBlocks && copyLen != 0; ++i) {
    const auto [data, length] = src->GetContiguousBuffer(i);
    if (srcPos >= length) {
      srcPos -= length;
      continue;
    }
    const unsigned n = std::min(copyLen, length - srcPos);
    // memmove: the source may be this very buffer, or a view on it.
    std::memmove(dst, data + srcPos, n);
    dst += n;
    copyLen -= n;
    srcPos = 0;
  }
  if (copyLen != 0) throw Exception(kExceptionCode_OutOfRange);
}

// Creation -------------------------------------------------------------------------------------

std::shared_ptr<IByteBuffer> IByteBuffer::Create(unsigned size, std::byte* data) {
  if (size == 0) return std::make_shared<ByteBuffer>();
  return std::make_shared<ByteBuffer>(size, data != nullptr ? data : new std::byte[size]);
}

std::shared_ptr<IByteBuffer> IByteBuffer::Create(std::pair<std::byte*, unsigned> data) {
  return Create(data.second, data.first);
}

ByteBuffer::ByteBuffer(unsigned size, std::byte* data) : m_nSize(size) {
  m_BufferList.emplace_back(data, size);
}

// Access ---------------------------------------------------------------------------------------

std::pair<std::size_t, unsigned> ByteBuffer::Locate(unsigned offset) const {
  std::size_t index = 0;
  for (; index < m_BufferList.size(); ++index) {
    const unsigned length = m_BufferList[index].Length();
    if (offset < length) break;
    offset -= length;
  }
  return {index, offset};
}

unsigned ByteBuffer::Size() const { return m_nSize; }

std::byte& ByteBuffer::operator[](unsigned index) {
  const auto [block, offset] = Locate(index);
  if (block == m_BufferList.size()) throw Exception(kExceptionCode_OutOfRange);
  return m_BufferList[block].Live()[offset];
}

std::byte ByteBuffer::operator[](unsigned index) const {
  const auto [block, offset] = Locate(index);
  if (block == m_BufferList.size()) throw Exception(kExceptionCode_OutOfRange);
  return m_BufferList[block].Live()[offset];
}

unsigned ByteBuffer::NumContiguousBuffers() const {
  return static_cast<unsigned>(m_BufferList.size());
}

IByteBuffer::Block ByteBuffer::GetContiguousBuffer(unsigned index) const {
  ZMP_ASSERT(index < m_BufferList.size());
  const auto& block = m_BufferList[index];
  return {block.Live(), block.Length()};
}

unsigned ByteBuffer::Remaining(unsigned position) const { return Size() - position; }

// Growing and consuming ------------------------------------------------------------------------

void ByteBuffer::Append(std::shared_ptr<IByteBuffer> other) {
  ZMP_ASSERT(other);
  ZMP_ASSERT(other.get() != static_cast<IByteBuffer*>(this));
  if (auto* raw = dynamic_cast<ByteBuffer*>(other.get())) {
    m_BufferList.reserve(m_BufferList.size() + raw->m_BufferList.size());
    for (auto& block : raw->m_BufferList) m_BufferList.push_back(std::move(block));
    raw->m_BufferList.clear();
    m_nSize += std::exchange(raw->m_nSize, 0);
    return;
  }
  // Not one of ours (a view, say): there are no blocks to move, so take a copy of its bytes.
  const Block bytes = other->Release();
  if (bytes.second != 0) Append(bytes.first, bytes.second);
  else delete[] bytes.first;
}

void ByteBuffer::Append(std::byte* data, unsigned size) {
  ZMP_ASSERT(data != nullptr || size == 0);
  m_BufferList.emplace_back(data, size);
  m_nSize += size;
}

void ByteBuffer::AppendShared(const std::shared_ptr<const IByteBuffer>& source, unsigned offset, unsigned length) {
  ZMP_ASSERT(source);
  ZMP_ASSERT(source.get() != static_cast<const IByteBuffer*>(this));
  if (length == 0) return;
  if (offset > source->Size() || source->Size() - offset < length) throw Exception(kExceptionCode_OutOfRange);
  const unsigned total = length;
  const unsigned blocks = source->NumContiguousBuffers();
  for (unsigned i = 0; i < blocks && length != 0; ++i) {
    const auto [data, size] = source->GetContiguousBuffer(i);
    if (offset >= size) {
      offset -= size;
      continue;
    }
    const unsigned n = std::min(size - offset, length);
    m_BufferList.emplace_back(data + offset, n, source);
    length -= n;
    offset = 0;
  }
  m_nSize += total - length;
  if (length != 0) throw Exception(kExceptionCode_OutOfRange);
}

void ByteBuffer::AppendShared(std::byte* data, unsigned size, std::shared_ptr<const void> owner) {
  ZMP_ASSERT(owner);
  ZMP_ASSERT(data != nullptr || size == 0);
  if (size == 0) return;
  m_BufferList.emplace_back(data, size, std::move(owner));
  m_nSize += size;
}

void ByteBuffer::Drop(unsigned count) {
  const unsigned total = count;
  std::size_t consumed = 0;
  while (consumed < m_BufferList.size() && count >= m_BufferList[consumed].Length()) {
    count -= m_BufferList[consumed].Length();
    ++consumed;
  }
  if (consumed == m_BufferList.size() && count != 0) {
    // More than Size(): an empty block refuses the rest with the usual assertion.
    ContigousBuffer().Drop(count);
  }
  m_BufferList.erase(m_BufferList.begin(),
                     m_BufferList.begin() + static_cast<std::ptrdiff_t>(consumed));
  if (!m_BufferList.empty()) m_BufferList.front().Drop(count);
  m_nSize -= total;
}

void ByteBuffer::Memset(std::byte value, unsigned count) {
  for (auto& block : m_BufferList) {
    if (count == 0) break;
    const unsigned n = std::min(count, block.Length());
    std::memset(block.Live(), static_cast<int>(value), n);
    count -= n;
  }
}

IByteBuffer::Block ByteBuffer::Release() {
  Block out{nullptr, 0};
  if (m_BufferList.size() == 1) {
    out = m_BufferList.front().Release();
  } else if (m_BufferList.size() > 1) {
    const unsigned size = Size();
    out = {new std::byte[size], size};
    std::byte* dst = out.first;
    for (const auto& block : m_BufferList) {
      std::memcpy(dst, block.Live(), block.Length());
      dst += block.Length();
    }
  }
  m_BufferList.clear();
  m_nSize = 0;
  return out;
}

// Copies ---------------------------------------------------------------------------------------

void ByteBuffer::CopyFrom(std::shared_ptr<IByteBuffer> src, unsigned copyLen) {
  CopyFrom(0, std::move(src), copyLen);
}

void ByteBuffer::CopyFrom(const std::byte* src, unsigned copyLen) { CopyFrom(0, src, copyLen); }

void ByteBuffer::CopyTo(std::byte* dst, unsigned copyLen) const { CopyTo(0, dst, copyLen); }

void ByteBuffer::CopyFrom(unsigned dstOffset, std::shared_ptr<IByteBuffer> src, unsigned copyLen) {
  ZMP_ASSERT(src);
  ZMP_ASSERT(Size() >= copyLen);
  ZMP_ASSERT(src->Size() >= copyLen);
  if (copyLen == 0) return;
  auto [block, offset] = Locate(dstOffset);
  unsigned srcPos = 0;
  for (; block < m_BufferList.size() && copyLen != 0; ++block, offset = 0) {
    ContigousBuffer& target = m_BufferList[block];
    if (target.Length() == 0) continue;
    const unsigned n = std::min(copyLen, target.Length() - offset);
    target.CopyIn(offset, src.get(), srcPos, n);
    srcPos += n;
    copyLen -= n;
  }
  if (copyLen != 0) throw Exception(kExceptionCode_OutOfRange);
}

void ByteBuffer::CopyFrom(unsigned dstOffset, const std::byte* src, unsigned copyLen) {
  ZMP_ASSERT(Size() >= copyLen);
  if (copyLen == 0) return;
  ZMP_ASSERT(src);
  auto [block, offset] = Locate(dstOffset);
  for (; block < m_BufferList.size() && copyLen != 0; ++block, offset = 0) {
    ContigousBuffer& target = m_BufferList[block];
    const unsigned n = std::min(copyLen, target.Length() - offset);
    std::memmove(target.Live() + offset, src, n);
    src += n;
    copyLen -= n;
  }
  if (copyLen != 0) throw Exception(kExceptionCode_OutOfRange);
}

void ByteBuffer::CopyTo(unsigned offset, std::byte* dst, unsigned copyLen) const {
  ZMP_ASSERT(Size() >= copyLen);
  if (copyLen == 0) return;
  ZMP_ASSERT(dst);
  auto [block, inBlock] = Locate(offset);
  for (; block < m_BufferList.size() && copyLen != 0; ++block, inBlock = 0) {
    const ContigousBuffer& source = m_BufferList[block];
    const unsigned n = std::min(copyLen, source.Length() - inBlock);
    std::memmove(dst, source.Live() + inBlock, n);
    dst += n;
    copyLen -= n;
  }
  if (copyLen != 0) throw Exception(kExceptionCode_OutOfRange);
}

bool ByteBuffer::EqualTo(std::shared_ptr<IByteBuffer> other) const {
  if (!other || Size() != other->Size()) return false;
  // Walk both block lists side by side.
  const unsigned otherBlocks = other->NumContiguousBuffers();
  unsigned otherIndex = 0;
  IByteBuffer::Block theirs{nullptr, 0};
  unsigned theirPos = 0;
  for (const auto& block : m_BufferList) {
    const std::byte* mine = block.Live();
    unsigned left = block.Length();
    while (left != 0) {
      while (theirPos == theirs.second) {
        if (otherIndex == otherBlocks) return false;
        theirs = other->GetContiguousBuffer(otherIndex++);
        theirPos = 0;
      }
      const unsigned n = std::min(left, theirs.second - theirPos);
      if (std::memcmp(mine, theirs.first + theirPos, n) != 0) return false;
      mine += n;
      left -= n;
      theirPos += n;
    }
  }
  return true;
}

std::shared_ptr<IByteBuffer> ByteBuffer::clone() const {
  const unsigned size = Size();
  if (size == 0) return std::make_shared<ByteBuffer>();
  auto retVal = std::make_shared<ByteBuffer>(size, new std::byte[size]);
  CopyTo(0, retVal->m_BufferList.front().Live(), size);
  ZMP_ASSERT(retVal->m_BufferList.size() == 1);
  return retVal;
}

// Views ----------------------------------------------------------------------------------------

std::shared_ptr<IByteBuffer> ByteBuffer::CreateView(unsigned offset, unsigned size) const {
  return std::make_shared<ByteBufferView>(shared_from_this(), offset, size);
}

std::unique_ptr<IByteBuffer> ByteBuffer::CreateViewUnique(unsigned offset, unsigned size) const {
  return std::make_unique<ByteBufferView>(shared_from_this(), offset, size);
}

}  // namespace zmp
