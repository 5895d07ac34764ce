#pragma once

// Segmented byte buffers of the RTMP library.
//
// Namespace: the buffer, property-sheet and event types of the library (IInterface, IByteBuffer,
// ByteBuffer, ByteBufferView, Exception, IPropertySheet, EEventId, ...) live at global scope, so
// that every library folder names them unqualified. Only the logging, platform and crypto
// helpers have namespaces (NsCommon, Platform, NsCommon::NsOpenSsl).
//
// A buffer is an ordered list of separately allocated blocks: appending another buffer moves
// its blocks over and consuming at the front frees whole blocks, so neither copies payload
// bytes. A view (ByteBufferView) is a window onto a raw buffer that owns nothing but a reference
// to it. Buffers have no lock: one thread at a time.
//
// Arrays handed to a buffer (Create, Append) must come from array new; the buffer frees them
// with array delete. Arrays handed out by Release are the caller's, to free the same way.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "zmpcommon/exception.h"
#include "zmpcommon/iinterface.h"

namespace zmp {

class IByteBuffer : public virtual IInterface {
 public:
  using Block = std::pair<std::byte*, unsigned>;

  // Size 0 gives an empty buffer with no block (a given array is not taken over). Otherwise
  // one block of `size` bytes: `data` itself when given, else a new uninitialised array.
  static std::shared_ptr<IByteBuffer> Create(unsigned size = 0, std::byte* data = nullptr);
  static std::shared_ptr<IByteBuffer> Create(std::pair<std::byte*, unsigned> data);

  // Size given to CreateView for "up to the end of the source".
  static constexpr unsigned kToEnd = 0xFFFFFFFFu;

  virtual unsigned Size() const = 0;
  virtual std::byte& operator[](unsigned index) = 0;
  virtual std::byte operator[](unsigned index) const = 0;
  virtual unsigned NumContiguousBuffers() const = 0;
  virtual Block GetContiguousBuffer(unsigned index) const = 0;
  // Raw buffers only: moves every block of `other` (a raw buffer) to the end; `other` is left
  // empty.
  virtual void Append(std::shared_ptr<IByteBuffer> other) = 0;
  // Raw buffers only: adds `data` (array new) as one block, without copying.
  virtual void Append(std::byte* data, unsigned size) = 0;
  // Raw buffers only: consumes `count` <= Size() bytes at the front.
  virtual void Drop(unsigned count) = 0;
  virtual void Memset(std::byte value, unsigned count) = 0;
  // The content as one array that the caller owns. A raw buffer is empty afterwards; a view
  // hands out a copy and stays as it is.
  virtual Block Release() = 0;
  virtual void CopyFrom(std::shared_ptr<IByteBuffer> src, unsigned copyLen) = 0;
  virtual void CopyFrom(const std::byte* src, unsigned copyLen) = 0;
  virtual bool EqualTo(std::shared_ptr<IByteBuffer> other) const = 0;
  virtual void CopyTo(std::byte* dst, unsigned copyLen) const = 0;
  // A view on the raw bytes; on a view, a view on the same raw source. A raw buffer must be
  // owned by a shared pointer. `size` kToEnd reaches to the end of the raw source.
  virtual std::shared_ptr<IByteBuffer> CreateView(unsigned offset, unsigned size) const = 0;
  virtual std::unique_ptr<IByteBuffer> CreateViewUnique(unsigned offset, unsigned size) const = 0;
  virtual unsigned Remaining(unsigned position) const = 0;
  virtual bool IsRawByteBuffer() const = 0;
  // A new raw buffer of one block holding a copy of the bytes.
  virtual std::shared_ptr<IByteBuffer> clone() const = 0;
};

// Offset-addressed copies; lets a view reach its source's storage.
class IByteBufferInternal : public virtual IInterface {
 public:
  virtual void CopyFrom(unsigned dstOffset, std::shared_ptr<IByteBuffer> src, unsigned copyLen) = 0;
  virtual void CopyFrom(unsigned dstOffset, const std::byte* src, unsigned copyLen) = 0;
  virtual void CopyTo(unsigned offset, std::byte* dst, unsigned copyLen) const = 0;
};

// One block of a raw buffer: an array of which the first m_nDropped bytes are consumed. The
// array is the block's own (array new), or, for a shared block, storage that `owner` keeps
// alive: bytes of another buffer, which the block reads and writes in place.
class ContigousBuffer {
 public:
  ContigousBuffer() = default;
  ContigousBuffer(std::byte* data, unsigned size) noexcept : m_Data(data), m_nBufferSize(size) {}
  ContigousBuffer(std::byte* data, unsigned size, std::shared_ptr<const void> owner) noexcept
      : m_Data(data), m_nBufferSize(size), m_Owner(std::move(owner)) {}
  ContigousBuffer(ContigousBuffer&& other) noexcept;
  ContigousBuffer& operator=(ContigousBuffer&& other) noexcept;
  ContigousBuffer(const ContigousBuffer&) = delete;
  ContigousBuffer& operator=(const ContigousBuffer&) = delete;
  ~ContigousBuffer() { Free(); }

  std::byte* Live() const noexcept { return m_Data + m_nDropped; }
  unsigned Length() const noexcept { return m_nBufferSize - m_nDropped; }
  unsigned size() const noexcept { return Length(); }
  void Drop(unsigned numBytes);
  // Copies `copyLen` bytes of `src`, from `srcPos` on, to the live bytes at `dstOffset`; the
  // range must lie within this block. Throws kExceptionCode_OutOfRange when `src` ends first.
  void CopyIn(unsigned dstOffset, const IByteBuffer* src, unsigned srcPos, unsigned copyLen);
  // Hands out the live bytes as an array of their own; the block is empty afterwards.
  IByteBuffer::Block Release();

 private:
  void Free() noexcept {
    if (!m_Owner) delete[] m_Data;
    m_Owner.reset();
  }

  std::byte* m_Data = nullptr;
  unsigned m_nBufferSize = 0;
  unsigned m_nDropped = 0;
  std::shared_ptr<const void> m_Owner;
};

class ByteBuffer : public IByteBuffer,
                   public IByteBufferInternal,
                   public std::enable_shared_from_this<ByteBuffer> {
 public:
  ByteBuffer() = default;
  ByteBuffer(unsigned size, std::byte* data);
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  unsigned Size() const override;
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
  bool IsRawByteBuffer() const override { return true; }
  std::shared_ptr<IByteBuffer> clone() const override;

  // Adds `length` bytes of `source` from `offset` on as shared blocks, without copying them:
  // the blocks keep `source` alive and read its storage in place, so the source must not drop,
  // release or give away those bytes while this buffer holds them. Past the source's end throws
  // kExceptionCode_OutOfRange.
  void AppendShared(const std::shared_ptr<const IByteBuffer>& source, unsigned offset, unsigned length);
  // Adds the `size` bytes at `data` as one shared block: storage that `owner` keeps alive (a
  // mapped file, say) and that stays where it is while this buffer holds it.
  void AppendShared(std::byte* data, unsigned size, std::shared_ptr<const void> owner);
  // Room for `count` blocks without another allocation of the block list.
  void ReserveBlocks(unsigned count) { m_BufferList.reserve(count); }

  void CopyFrom(unsigned dstOffset, std::shared_ptr<IByteBuffer> src, unsigned copyLen) override;
  void CopyFrom(unsigned dstOffset, const std::byte* src, unsigned copyLen) override;
  void CopyTo(unsigned offset, std::byte* dst, unsigned copyLen) const override;

 private:
  // Index of the block holding byte `offset`, and the offset within it; blocks.size() when
  // `offset` lies past the last byte.
  std::pair<std::size_t, unsigned> Locate(unsigned offset) const;

  // Most buffers hold one block (a message body, a command): that one lives in the buffer itself.
  boost::container::small_vector<ContigousBuffer, 1> m_BufferList;
  // Sum of the blocks' live lengths, kept up to date so that Size() does not walk the list.
  unsigned m_nSize = 0;
};

}  // namespace zmp
