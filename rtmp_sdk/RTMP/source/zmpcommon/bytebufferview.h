#pragma once

#include <memory>

#include "zmpcommon/bytebuffer.h"

namespace zmp {

// A window of m_Size bytes at m_Offset onto a raw buffer. It shares the raw buffer's storage
// (writes go through to it) and keeps it alive; a view of a view is always built on the raw
// source directly. A view cannot grow or shrink the source: Append and Drop are refused.
class ByteBufferView : public IByteBuffer,
                       public IByteBufferInternal,
                       public std::enable_shared_from_this<ByteBufferView> {
 public:
  // `size` kToEnd reaches to the end of `source`, which must be a raw buffer.
  ByteBufferView(std::shared_ptr<const IByteBuffer> source, unsigned offset, unsigned size);

  unsigned Size() const override { return m_Size; }
  std::byte& operator[](unsigned index) override;
  std::byte operator[](unsigned index) const override;
  unsigned NumContiguousBuffers() const override;
  Block GetContiguousBuffer(unsigned index) const override;
  void Append(std::shared_ptr<IByteBuffer> other) override;
  void Append(std::byte* data, unsigned size) override;
  void Drop(unsigned count) override;
  void Memset(std::byte value, unsigned count) override;
  Block Release() override;
  void CopyFrom(std::shared_ptr<IByteBuffer> src, unsigned copyLen) override;
  void CopyFrom(const std::byte* src, unsigned copyLen) override;
  bool EqualTo(std::shared_ptr<IByteBuffer> other) const override;
  void CopyTo(std::byte* dst, unsigned copyLen) const override;
  std::shared_ptr<IByteBuffer> CreateView(unsigned offset, unsigned size) const override;
  std::unique_ptr<IByteBuffer> CreateViewUnique(unsigned offset, unsigned size) const override;
  unsigned Remaining(unsigned position) const override;
  bool IsRawByteBuffer() const override { return false; }
  std::shared_ptr<IByteBuffer> clone() const override;

  void CopyFrom(unsigned dstOffset, std::shared_ptr<IByteBuffer> src, unsigned copyLen) override;
  void CopyFrom(unsigned dstOffset, const std::byte* src, unsigned copyLen) override;
  void CopyTo(unsigned offset, std::byte* dst, unsigned copyLen) const override;

 private:
  // The source blocks the view covers: the first one, where the view starts in it, and how
  // many there are (none for an empty view).
  struct Span {
    unsigned first;
    unsigned firstOffset;
    unsigned count;
  };
  Span Blocks() const;
  IByteBufferInternal* SourceInternal() const;

  std::shared_ptr<const IByteBuffer> m_Source;
  unsigned m_Offset;
  unsigned m_Size;
};

}  // namespace zmp
