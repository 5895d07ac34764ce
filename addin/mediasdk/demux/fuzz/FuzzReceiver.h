#pragma once

#include <cstdlib>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/demux/testing/BlockSource.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

// Takes every sample and checks that its payload lies inside its buffer; reads each byte so the
// sanitizers see any stale payload.
class FuzzReceiver : public DemuxReceiver {
public:
    bool link(PinDownstream*) override { return true; }
    void attachUpstream(PinDownstream*) override {}
    void deliver(MediaSample* sample, int32_t) override {
        if (sample->size > 0) {
            const MediaBuffer* b = sample->buffer;
            if (b == nullptr || sample->data < b->data() || sample->data + sample->size > b->data() + b->length())
                std::abort();
            unsigned sum = 0;
            for (int32_t i = 0; i < sample->size; ++i) sum += sample->data[i];
            checksum += sum;
        }
        sample->release();
    }
    void reportError(int32_t) override {}
    void endOfOutput(int32_t) override {}
    unsigned checksum = 0;
};

// Runs a demuxer over data in blocks of the given size: the header, then a parse with the final
// flush.
template <typename Demuxer>
void runDemuxer(Demuxer* demuxer, const uint8_t* data, size_t size, int32_t block) {
    FuzzReceiver receiver;
    BlockSource source(std::vector<uint8_t>(data, data + size), block < 1 ? 1 : block);
    source.attach(demuxer);
    demuxer->setPeer(&source);
    demuxer->link(&receiver);
    demuxer->parseHeader(nullptr);
    demuxer->parse(1);
    demuxer->link(nullptr);
    demuxer->setPeer(nullptr);
}
