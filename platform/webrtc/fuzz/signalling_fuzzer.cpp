// A message from the gateway: any bytes give a message or an error, never a crash; an answer's
// SDP is read as the upstream would read it.
#include "webrtc/Sdp.h"
#include "webrtc/SignallingMessages.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = webrtc::signalling::parse(text);
  if (parsed.message) {
    if (const auto* answer = std::get_if<webrtc::signalling::Answer>(&*parsed.message)) {
      (void)webrtc::sdp::parseAnswer(answer->sdp);
    }
  }
  (void)webrtc::sdp::parseAnswer(std::string(text));
  return 0;
}
