#include "zmpcommon/bytebufferview.h"

#include <algorithm>
#include <cstdint>

#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace {

// The view's absolute size, with kToEnd resolved against the raw source. Sums are taken in 64
// bits, so that a window past the source's end can never pass the check by wrapping around.
unsigned ResolveSize(const IByteBuffer& source, std::uint64_t offset, unsigned size) {
  const std::uint64_t sourceSize = source.Size();
  if (offset > sourceSize || (size != IByteBuffer::kToEnd && offset + size > sourceSize)) {
    NsCommon::AssertionFailed("m_Source->Size() >= m_Offset + m_Size", "ByteBufferView", __FILE__,
                              __LINE__);
  }
  return static_cast<unsigned>(size == IByteBuffer::kToEnd ? sourceSize - offset : size);
}

}  // namespace

ByteBufferView::ByteBufferView(std::shared_ptr<const IByteBuffer> source, unsigned offset,
                               unsigned size)
    : m_Source(std::move(source)), m_Offset(offset), m_Size(0) {
  const IByteBuffer* src = m_Source.get();
  ZMP_ASSERT(src);
  // Views of views are made on the raw source itself (see CreateView), so lookups never chain.
  ZMP_ASSERT(src->IsRawByteBuffer());
  m_Size = ResolveSize(*src, m_Offset, size);
}

// Access ---------------------------------------------------------------------------------------

std::byte& ByteBufferView::operator[](unsigned index) {
  ZMP_ASSERT(index < m_Size);
  // The view writes through: the source object itself is not const, only our handle to it.
  return (*const_cast<IByteBuffer*>(m_Source.get()))[index + m_Offset];
}

std::byte ByteBufferView::operator[](unsigned index) const {
  ZMP_ASSERT(index < m_Size);
  return (*m_Source)[index + m_Offset];
}

ByteBufferView::Span ByteBufferView::Blocks() const {
  // An empty view covers no bytes, so it lists no blocks, wherever it lies.
  if (m_Size == 0) return {0, 0, 0};
  const unsigned numBlocks = m_Source->NumContiguousBuffers();
  unsigned first = 0;
  unsigned offset = m_Offset;
  unsigned available = 0;
  for (; first < numBlocks; ++first) {
    const unsigned length = m_Source->GetContiguousBuffer(first).second;
    if (offset < length) {
      available = length - offset;
      break;
    }
    offset -= length;
  }
  if (first == numBlocks) ZMP_ASSERT(!"Should not come here");
  unsigned last = first;
  unsigned remaining = m_Size;
  while (remaining > available) {
    remaining -= available;
    if (++last == numBlocks) ZMP_ASSERT(!"Should not come here");
    available = m_Source->GetContiguousBuffer(last).second;
  }
  return {first, offset, last - first + 1};
}

unsigned ByteBufferView::NumContiguousBuffers() const { return Blocks().count; }

IByteBuffer::Block ByteBufferView::GetContiguousBuffer(unsigned index) const {
  const Span span = Blocks();
  ZMP_ASSERT(index < span.count);
  unsigned covered = 0;  // view bytes in the blocks before the one asked for
  for (unsigned i = 0;; ++i) {
    auto [data, length] = m_Source->GetContiguousBuffer(span.first + i);
    if (i == 0) {
      data += span.firstOffset;
      length -= span.firstOffset;
    }
    length = std::min(length, m_Size - covered);
    if (i == index) return {data, length};
    covered += length;
  }
}

unsigned ByteBufferView::Remaining(unsigned position) const { return Size() - position; }

// Refused operations ---------------------------------------------------------------------------

void ByteBufferView::Append(std::shared_ptr<IByteBuffer>) {
  ZMP_ASSERT(!"Should not be called on a view");
}

void ByteBufferView::Append(std::byte*, unsigned) { ZMP_ASSERT(!"Should not be called on a view"); }

void ByteBufferView::Drop(unsigned) { ZMP_ASSERT(!"Should not be called on a view"); }

bool ByteBufferView::EqualTo(std::shared_ptr<IByteBuffer>) const {
  ZMP_ASSERT(
      !"Currently we support byte buffer being compared with a byte buffer and not with a view");
  return false;
}

// Copies ---------------------------------------------------------------------------------------

void ByteBufferView::Memset(std::byte value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) (*this)[i] = value;
}

IByteBuffer::Block ByteBufferView::Release() {
  if (m_Size == 0) return {nullptr, 0};
  Block out{new std::byte[m_Size], m_Size};
  CopyTo(0, out.first, m_Size);
  return out;
}

std::shared_ptr<IByteBuffer> ByteBufferView::clone() const {
  if (m_Size == 0) return IByteBuffer::Create(0, nullptr);
  auto copy = IByteBuffer::Create(m_Size, nullptr);
  CopyTo(0, copy->GetContiguousBuffer(0).first, m_Size);
  return copy;
}

void ByteBufferView::CopyFrom(std::shared_ptr<IByteBuffer> src, unsigned copyLen) {
  ZMP_ASSERT(src);
  ZMP_ASSERT(Size() >= copyLen);
  ZMP_ASSERT(src->Size() >= copyLen);
  CopyFrom(0, std::move(src), copyLen);
}

void ByteBufferView::CopyFrom(const std::byte* src, unsigned copyLen) {
  ZMP_ASSERT(Size() >= copyLen);
  CopyFrom(0, src, copyLen);
}

void ByteBufferView::CopyTo(std::byte* dst, unsigned copyLen) const { CopyTo(0, dst, copyLen); }

IByteBufferInternal* ByteBufferView::SourceInternal() const {
  return dynamic_cast<IByteBufferInternal*>(const_cast<IByteBuffer*>(m_Source.get()));
}

namespace {

// The offset-addressed copies stay inside the view's window: running past its end would touch
// source bytes that do not belong to the view. An empty copy touches nothing, wherever it is.
void CheckWindow(unsigned offset, unsigned copyLen, unsigned size) {
  if (copyLen != 0 && static_cast<std::uint64_t>(offset) + copyLen > size) throw Exception(kExceptionCode_OutOfRange);
}

}  // namespace

void ByteBufferView::CopyFrom(unsigned dstOffset, std::shared_ptr<IByteBuffer> src,
                              unsigned copyLen) {
  IByteBufferInternal* internalbuf = SourceInternal();
  ZMP_ASSERT(internalbuf);
  CheckWindow(dstOffset, copyLen, m_Size);
  internalbuf->CopyFrom(dstOffset + m_Offset, std::move(src), copyLen);
}

void ByteBufferView::CopyFrom(unsigned dstOffset, const std::byte* src, unsigned copyLen) {
  IByteBufferInternal* internalbuf = SourceInternal();
  if (!internalbuf) ZMP_ASSERT(false);
  CheckWindow(dstOffset, copyLen, m_Size);
  internalbuf->CopyFrom(dstOffset + m_Offset, src, copyLen);
}

void ByteBufferView::CopyTo(unsigned offset, std::byte* dst, unsigned copyLen) const {
  IByteBufferInternal* internalbuf = SourceInternal();
  ZMP_ASSERT(internalbuf);
  CheckWindow(offset, copyLen, m_Size);
  internalbuf->CopyTo(offset + m_Offset, dst, copyLen);
}

// Views ----------------------------------------------------------------------------------------

std::shared_ptr<IByteBuffer> ByteBufferView::CreateView(unsigned offset, unsigned size) const {
  const std::uint64_t absolute = std::uint64_t{m_Offset} + offset;
  const unsigned resolved = ResolveSize(*m_Source, absolute, size);
  return std::make_shared<ByteBufferView>(m_Source, static_cast<unsigned>(absolute), resolved);
}

std::unique_ptr<IByteBuffer> ByteBufferView::CreateViewUnique(unsigned offset,
                                                              unsigned size) const {
  const std::uint64_t absolute = std::uint64_t{m_Offset} + offset;
  const unsigned resolved = ResolveSize(*m_Source, absolute, size);
  return std::make_unique<ByteBufferView>(m_Source, static_cast<unsigned>(absolute), resolved);
}

}  // namespace zmp
