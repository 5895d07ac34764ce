#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/playback/testing/NullVideoOutput.h"

// A null video output that prints each shown picture as a line of ffmpeg's framemd5 (stream 0,
// times in the stream's time base, the yuv420p size and the planes' MD5) instead of keeping it.
// The time base is one frame interval, read from the shortest step between the first pictures
// shown; until it is known the lines wait. Times count from the first picture (ffmpeg counts from
// the earliest stream, which may start a part of a frame before it).
class FramePrinter : public mediasdk::NullVideoOutput {
public:
    explicit FramePrinter(std::FILE* out) : m_out(out) {}

    void showFrame(mediasdk::VideoFrameBase* frame, void* aux, int64_t time) override;
    // Prints what still waits for the time base (a stream of fewer pictures than it looks at).
    void finish();

    int64_t shown() const;
    // The time base's denominator in frames per second (0 before it is known).
    int64_t rate() const;

private:
    struct Line {
        int64_t time;
        int32_t width;
        int32_t height;
        std::string digest;
    };
    static constexpr size_t kRateFrames = 8;

    void decideRateLocked();
    void printLocked(const Line& line);

    std::FILE* m_out;
    mutable std::mutex m_mutex;
    std::vector<Line> m_waiting;
    int64_t m_rate = 0;
    int64_t m_first = 0;
    int64_t m_shown = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
