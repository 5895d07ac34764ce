// Feeds arbitrary bytes to the AMF0 readers: the argument-list reader (every value kind,
// AMF3 behind the switch marker, references across values) and each typed reader. A value
// that decodes is written again, and what the writer makes must read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zmpconnector/amf.h"
#include "zmpconnector/zmpconnectorutilities.h"

using namespace zmp;

namespace {

std::shared_ptr<IByteBuffer> bufferOf(const std::uint8_t* data, std::size_t size) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(size), nullptr);
  if (size != 0) buffer->CopyFrom(reinterpret_cast<const std::byte*>(data), static_cast<unsigned>(size));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace NsZmpConnector::NsAmf;
  if (size > (1u << 20)) return 0;
  auto buffer = bufferOf(data, size);

  if (auto list = getDeserializedUserArguments(buffer)) {
    for (const auto& value : *list) {
      if (!value) __builtin_trap();  // nulls are dropped from argument lists
    }
  }

  std::shared_ptr<IPropertyValue> value;
  const std::uint32_t consumed = amfDeserialize(buffer.get(), value, true);
  if (consumed != kAmfError && consumed > size) __builtin_trap();
  if (consumed == kAmfError && value) __builtin_trap();
  // References and AMF3 are left out of the round trip: the writer expands shared values, and
  // a graph of references can stand for an exponentially large tree.
  if (consumed != kAmfError && !std::memchr(data, kAmfType_Reference, size) &&
      !std::memchr(data, kAmfType_SwitchToAmf3, size)) {
    auto encode = [](const std::shared_ptr<IPropertyValue>& v) {
      auto out = IByteBuffer::Create(amfSerialize(v, nullptr, true), nullptr);
      // The size alone and the writing walk must agree.
      if (amfSerialize(v, out.get(), true) != out->Size()) __builtin_trap();
      return out;
    };
    auto first = encode(value);
    std::shared_ptr<IPropertyValue> again;
    if (amfDeserialize(first.get(), again, true) != first->Size()) __builtin_trap();
    if (!encode(again)->EqualTo(first)) __builtin_trap();
  }

  double number;
  bool flag;
  std::string text;
  std::shared_ptr<TNamedValueList> object;
  std::shared_ptr<TEcmaArray> ecma;
  std::shared_ptr<TStrictArray> strict;
  std::shared_ptr<TDate> date;
  for (bool marked : {true, false}) {
    amfDeserialize(buffer.get(), number, marked);
    amfDeserialize(buffer.get(), flag, marked);
    const std::uint32_t textUsed = amfDeserialize(buffer.get(), text, marked);
    if (textUsed != kAmfError && textUsed > size) __builtin_trap();
  }
  amfDeserialize(buffer.get(), object, true);
  amfDeserialize(buffer.get(), ecma, true);
  amfDeserialize(buffer.get(), strict, true);
  amfDeserialize(buffer.get(), date, true);
  return 0;
}
