// Feeds arbitrary bytes to the AMF3 reader, directly and behind the AMF0 switch marker.

#include <cstddef>
#include <cstdint>

#include "zmpconnector/amf.h"
#include "zmpconnector/amf3.h"

using namespace zmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(size + 1), nullptr);
  (*buffer)[0] = std::byte{NsZmpConnector::NsAmf::kAmfType_SwitchToAmf3};
  auto rest = buffer->CreateView(1, IByteBuffer::kToEnd);
  if (size != 0) rest->CopyFrom(reinterpret_cast<const std::byte*>(data), static_cast<unsigned>(size));

  std::shared_ptr<IPropertyValue> value;
  const std::uint32_t consumed = NsZmpConnector::NsAmf3::CAmf3Parser::parse(rest, value);
  if (consumed != NsZmpConnector::NsAmf::kAmfError && consumed > size) __builtin_trap();

  std::shared_ptr<IPropertyValue> viaAmf0;
  const std::uint32_t total = NsZmpConnector::NsAmf::amfDeserialize(buffer.get(), viaAmf0, true);
  // Both roads read the same value the same way.
  if ((consumed == NsZmpConnector::NsAmf::kAmfError) != (total == NsZmpConnector::NsAmf::kAmfError)) __builtin_trap();
  if (total != NsZmpConnector::NsAmf::kAmfError && total != consumed + 1) __builtin_trap();
  return 0;
}
