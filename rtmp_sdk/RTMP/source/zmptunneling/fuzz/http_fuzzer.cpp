// The RTMPT framer on arbitrary bytes. The first byte picks request or response mode and how
// the rest is cut into pieces, as reads from a socket would cut it; every packet that comes
// out is read the way the sessions read it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zmpcommon/exception.h"
#include "zmpcommon/propertysheet.h"
#include "zmptunneling/httppacketbuilder.h"

using namespace zmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto type = (data[0] & 1) ? kHttpPacketType_Request : kHttpPacketType_Response;
  const std::size_t piece = 1 + (data[0] >> 1);
  ++data;
  --size;
  auto builder = createHttpPacketBuilder();
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t length = size - at < piece ? size - at : piece;
    auto* bytes = new std::byte[length];
    std::memcpy(bytes, data + at, length);
    try {
      builder->Construct(IByteBuffer::Create(static_cast<unsigned>(length), bytes), type);
    } catch (const Exception&) {
      // Refused input; the builder starts over with the next bytes.
    }
    while (auto packet = builder->GetHttpPacket()) {
      auto body = getPropertyValue<std::shared_ptr<IByteBuffer>>(packet, EPropertyId::kPropertyId_Data);
      if (body && body->Size() > 0) (void)(*body)[body->Size() - 1];
      if (hasPropertyValue(packet, EPropertyId::kPropertyId_StatusCode)) {
        (void)getPropertyValue<std::string>(packet, EPropertyId::kPropertyId_StatusCode);
      }
    }
  }
  return 0;
}
