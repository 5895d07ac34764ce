// Received MP3 audio messages are outside input: any payloads, in any cuts, through the decoder.
#include "FuzzMessages.h"

namespace {
constexpr int kSoundFormat = 2;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeMessages(kSoundFormat, data, size);
  return 0;
}
