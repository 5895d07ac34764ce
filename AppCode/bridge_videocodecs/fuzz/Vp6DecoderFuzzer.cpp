// Received video messages are outside input: any bodies, in any cuts, through the decoder.
#include "FuzzVideoMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeVideoMessages(kVideoVp6, data, size);
  return 0;
}
