// Property lists come from files anyone may have edited: parse, write back and parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plist/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto list = plist::PropertyList::parseXml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  auto again = plist::PropertyList::parseXml(list->toXml());
  if (!again || again->toXml() != list->toXml()) std::abort();
  return 0;
}
