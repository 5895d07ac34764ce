// An RTCP compound packet after SRTCP: any bytes give report blocks and loss indications or a
// refusal, never a read outside the packet.
#include "webrtc/Rtcp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::rtcp::Feedback feedback;
  (void)webrtc::rtcp::parse(data, size, feedback);
  return 0;
}
