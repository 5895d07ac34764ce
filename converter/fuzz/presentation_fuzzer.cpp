// Presentations come from the user's files: the first-byte check, the zip reading and the XML
// check of the presentation part must cope with any bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "converter/Slidewright.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)converter::IsCryptElementPresent(bytes);
  static const std::string path = "/tmp/presentation_fuzzer." + std::to_string(::getpid()) + ".pptx";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  static converter::Slidewright plugin("/nonexistent");
  (void)plugin.IsReadOnlyPasswordPPTXFile(path);
  return 0;
}
