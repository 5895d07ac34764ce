// A counted byte block that carries one media frame or audio block from the thread that made it
// to the renderer thread, where it is copied into a new ArrayBuffer.
#pragma once

#include "include/cef_v8.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class CArrayBufferReleaser : public CefV8ArrayBufferReleaseCallback {
 public:
  explicit CArrayBufferReleaser(uint32_t size);

  // The held bytes: the used length when one is set, else the whole capacity.
  std::pair<const std::byte*, uint64_t> buffer() const;
  uint32_t bufferLen() const { return capacity_; }
  // Grows (contents undefined, used length cleared) or, when big enough, sets the used length.
  bool ensureBufferSize(uint32_t size);
  // Refuses more bytes than the capacity and leaves the buffer as it was.
  bool copyBuffer(const void* data, uint64_t length);
  void ReleaseBuffer(void* buffer) override;
  // A new script ArrayBuffer holding a copy of the bytes (renderer thread, in a context).
  CefRefPtr<CefV8Value> createArrayBufferCopy() const;

 private:
  std::unique_ptr<std::byte[]> data_;
  uint32_t capacity_;
  std::atomic<int64_t> outstanding_{0};
  bool hasUsedLength_ = false;
  uint64_t usedLength_ = 0;
  IMPLEMENT_REFCOUNTING(CArrayBufferReleaser);
};
