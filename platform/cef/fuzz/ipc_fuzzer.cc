// Bytes from a peer process: cut into frames, decoded, turned into messages and encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/ipc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  FrameSplitter splitter;
  // Feed in two pieces, as a socket may deliver them.
  const size_t half = size / 2;
  splitter.Append(std::span<const uint8_t>(data, half));
  while (auto p = splitter.Next()) DecodePayload(*p);
  splitter.Append(std::span<const uint8_t>(data + half, size - half));
  while (auto payload = splitter.Next()) {
    DecodeResult r = DecodePayload(*payload);
    if (!r.frame) continue;
    // What decodes must encode to the same bytes.
    const std::vector<uint8_t> again = EncodeFrame(*r.frame);
    if (again.size() != payload->size() + 4 || !std::equal(payload->begin(), payload->end(), again.begin() + 4)) {
      std::abort();
    }
    if (r.frame->kind == FrameKind::kProcessMessage) {
      CefRefPtr<CefProcessMessage> m = MessageFromFrame(*r.frame);
      if (!m) std::abort();
      (void)m->GetArgumentList()->Copy();
    }
  }
  // The whole input as one payload too.
  DecodePayload(std::span<const uint8_t>(data, size));
  return 0;
}
