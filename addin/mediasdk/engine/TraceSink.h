#pragma once

#include <cstdint>
#include <string>

namespace mediasdk {

// The trace sink a player hands in: one span per traced step ("streamer.load",
// "hls.parseManifest"), opened with a detail text and closed with the elapsed nanoseconds.
// What it answers from beginSpan is only handed back to endSpan.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void* beginSpan(const char* name, const std::string& detail, int64_t startTime) = 0;
    virtual void endSpan(void* span, int64_t elapsed) = 0;
};

}  // namespace mediasdk
