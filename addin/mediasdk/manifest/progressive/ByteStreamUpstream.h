#pragma once

#include <cstdint>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/PinByteStream.h"
#include "mediasdk/net/ByteStream.h"

namespace mediasdk {

// Feeds a demuxer from a byte source's stream: each readMore asks the stream for n bytes, which
// the stream hands over synchronously as buffers; seeks go to the stream when it can seek.
// Lives on the stack of the thread that builds the pipeline, so it is never deleted by count.
class ByteStreamUpstream : public UpstreamSource, public SeekableUpstream, public ByteSink {
public:
    ByteStreamUpstream(ByteStream* stream, DemuxDataInput* input);
    ~ByteStreamUpstream() override;
    ByteStreamUpstream(const ByteStreamUpstream&) = delete;
    ByteStreamUpstream& operator=(const ByteStreamUpstream&) = delete;

    // 0 when bytes came, 2 at the end of the data, or the stream's error.
    int32_t readMore(int32_t n) override;
    void stopSource() override { m_stopped = true; }
    void peerDetached(PinUpstream*) override {}
    void destroy() override {}

    bool seekTo(int64_t position) override;
    bool getLength(int64_t* length) override;
    bool getReadPosition(int64_t* position) override;

    void deliver(MediaBuffer* buffer) override;
    void connected(ByteStream*, void*) override {}

    int64_t bytesDelivered() const { return m_delivered; }
    // The first failure the stream answered (a refused request shows only on the first read), or 0.
    int32_t sourceError() const { return m_error; }

private:
    ByteStream* m_stream;
    DemuxDataInput* m_input;
    int64_t m_delivered = 0;
    int64_t m_position = 0;
    int32_t m_error = 0;
    bool m_ended = false;
    bool m_stopped = false;
};

}  // namespace mediasdk
