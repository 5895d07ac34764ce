#pragma once

#include <cstdint>

namespace mediasdk {

class MediaSample;

// The data operation of a stage that takes samples. The caller's reference passes with the call;
// false means the sample was not taken and the reference is still the caller's.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual bool push(MediaSample* sample, int32_t flags) = 0;
};

}  // namespace mediasdk
