#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/PinByteStream.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/net/ByteStream.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

class ByteSource;

// The input a track demuxer pulls: it reads the track's byte source on the caller's thread and
// pushes each block it gets into the demuxer within the same readMore call. Counted: the
// streamer holds one reference and the demuxer one through its peer.
class SegmentLoader final : public UpstreamSource, public SeekableUpstream, public ByteSink {
public:
    static constexpr int32_t kBlockBytes = 64 * 1024;

    SegmentLoader(ByteSource* source, DemuxDataInput* input);

    int32_t readMore(int32_t n) override;
    void stopSource() override;
    void peerDetached(PinUpstream*) override {}
    bool seekTo(int64_t position) override;
    bool getLength(int64_t* length) override;
    bool getReadPosition(int64_t* position) override;

    void deliver(MediaBuffer* buffer) override;
    void connected(ByteStream*, void*) override {}

    // Lets go of the source before its owner destroys it (under the owner's lock, which stop
    // requests from other threads also take); reads answer 40 from then on.
    void detach();
    // Opens the source for a new run of reads. A stop from another thread waits for an open in
    // progress and the other way round: the source's transfer must not start and end at once.
    // networking (may be null) is the streamer's, shared by all its requests.
    int32_t open(const SourceOpenParams& params, NetworkingParams* networking);

private:
    ~SegmentLoader() override;

    std::atomic<ByteSource*> m_source;
    DemuxDataInput* m_input;
    std::atomic<bool> m_stopped{false};
    kernel::Mutex m_openLock;
};

}  // namespace mediasdk
