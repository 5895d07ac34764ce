// One call line of the legacy application's local connection.
#include "app_services/LocalConnectionListener.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto call = CLocalConnectionListener::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (call) (void)call->arguments.size();
  return 0;
}
