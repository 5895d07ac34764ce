#pragma once

// What the demuxer benchmarks share: the stream and libavformat's demuxing of it
// (benchreport/AvformatPeer.h), and a receiver that drops what it gets.
#include "benchreport/AvformatPeer.h"
#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace demuxbench {

using benchreport::forEachPeerPacket;
using benchreport::makeStream;
using benchreport::peerDemux;
using benchreport::SampleDigest;
using benchreport::sourceOptions;

class DroppingReceiver : public DemuxReceiver {
public:
    bool link(PinDownstream*) override { return true; }
    void attachUpstream(PinDownstream*) override {}
    void deliver(MediaSample* sample, int32_t) override {
        bytes += sample->size;
        ++count;
        sample->release();
    }
    void reportError(int32_t) override {}
    void endOfOutput(int32_t) override {}
    int64_t bytes = 0;
    int64_t count = 0;
};

}  // namespace demuxbench
