#include "RecordedMessages.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<std::vector<std::byte>> recordedMessages(const std::string& name, TVideoCodec codec) {
  constexpr size_t kLengthBytes = 2;
  constexpr uint8_t kFrameTypeMask = 0xF0;
  const char* folder = std::getenv("QUENTH_TEST_DATA");
  std::ifstream in(std::string(folder != nullptr ? folder : "data") + "/" + name, std::ios::binary);
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::vector<std::byte>> messages;
  size_t at = 0;
  while (at + kLengthBytes <= data.size()) {
    size_t length = data[at] | (size_t{data[at + 1]} << 8);
    at += kLengthBytes;
    // A cut-off last message is taken as far as it goes.
    if (length > data.size() - at) length = data.size() - at;
    if (length == 0) continue;
    std::vector<std::byte> body(length);
    for (size_t i = 0; i < length; ++i) body[i] = std::byte{data[at + i]};
    body[0] = std::byte{static_cast<uint8_t>((data[at] & kFrameTypeMask) | static_cast<uint8_t>(codec))};
    messages.push_back(std::move(body));
    at += length;
  }
  return messages;
}
