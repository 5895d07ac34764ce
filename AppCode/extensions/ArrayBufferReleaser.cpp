#include "extensions/ArrayBufferReleaser.h"

#include <cstring>

CArrayBufferReleaser::CArrayBufferReleaser(uint32_t size) : data_(new std::byte[size]), capacity_(size) {}

std::pair<const std::byte*, uint64_t> CArrayBufferReleaser::buffer() const {
  return {data_.get(), hasUsedLength_ ? usedLength_ : capacity_};
}

bool CArrayBufferReleaser::ensureBufferSize(uint32_t size) {
  if (capacity_ < size) {
    hasUsedLength_ = false;
    data_.reset(new std::byte[size]);
    capacity_ = size;
  } else {
    usedLength_ = size;
    hasUsedLength_ = true;
  }
  return true;
}

bool CArrayBufferReleaser::copyBuffer(const void* data, uint64_t length) {
  if (length > capacity_ || (data == nullptr && length != 0)) return false;
  if (length != 0) std::memcpy(data_.get(), data, length);
  usedLength_ = length;
  hasUsedLength_ = true;
  return true;
}

void CArrayBufferReleaser::ReleaseBuffer(void* /*buffer*/) { --outstanding_; }

CefRefPtr<CefV8Value> CArrayBufferReleaser::createArrayBufferCopy() const {
  auto [bytes, length] = buffer();
  return CefV8Value::CreateArrayBufferWithCopy(const_cast<std::byte*>(bytes), length);
}
