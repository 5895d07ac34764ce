#pragma once

// Reading the values that follow a command's fixed fields: an AMF0 object (or null) at the
// start of a buffer, and a view of what follows a value.

#include <cstdint>
#include <memory>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/amf.h"

namespace zmp {

namespace NsZmpConnector::detail {

// The bytes of `buffer` behind the first `used`; none when nothing is left.
inline std::shared_ptr<IByteBuffer> valuesAfter(const std::shared_ptr<IByteBuffer>& buffer, std::uint32_t used) {
  if (!buffer || used >= buffer->Size()) return nullptr;
  return buffer->CreateView(used, IByteBuffer::kToEnd);
}

// One AMF0 object or null at the start of `buffer`; kAmfError also when there is no buffer.
inline std::uint32_t readObjectValue(const std::shared_ptr<IByteBuffer>& buffer, std::shared_ptr<TNamedValueList>& out) {
  if (!buffer || buffer->Size() == 0) return NsAmf::kAmfError;
  return NsAmf::amfDeserialize(buffer.get(), out, true);
}

}  // namespace NsZmpConnector::detail

}  // namespace zmp
