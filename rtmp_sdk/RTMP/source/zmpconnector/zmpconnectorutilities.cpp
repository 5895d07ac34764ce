#include "zmpconnector/zmpconnectorutilities.h"

#include <limits>

#include "zmpcommon/zmpassert.h"
#include "zmpconnector/amf.h"

namespace zmp {

namespace NsZmpConnector::NsAmf {

std::shared_ptr<IByteBuffer> getSerializedUserArguments(std::shared_ptr<TValueList> arguments) {
  ZMP_ASSERT(arguments);
  return detail::encodeToBuffer([&](detail::ByteWriter& out) {
    for (const auto& value : *arguments) detail::writeValue(out, value);
  });
}

std::shared_ptr<TValueList> getDeserializedUserArguments(std::shared_ptr<IByteBuffer> payload) {
  if (!payload || payload->Size() == 0) return nullptr;
  try {
    auto result = NsZmpConnector::detail::makePooled<TValueList>();
    const detail::ContiguousBytes bytes(payload.get());
    detail::ByteReader input(bytes.data(), bytes.size());
    detail::ScratchTable table;
    result->reserve(std::min<std::uint32_t>(8, input.size()));
    detail::Amf0Reader reader(input, table.get());
    while (!input.atEnd()) {
      std::shared_ptr<IPropertyValue> value;
      if (!reader.readValue(value)) break;
      if (value) result->push_back(std::move(value));
    }
    return result;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace NsZmpConnector::NsAmf

}  // namespace zmp
