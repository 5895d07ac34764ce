#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReceiver.h"
#include "mediasdk/demux/ZLVFragmentReader.h"
#include "mediasdk/demux/testing/ExactSource.h"

using namespace mediasdk;

// The chunk size picked by an input's first byte (0 hands everything over at once).
inline size_t zlvChunk(uint8_t selector) {
    static const size_t kChunks[8] = {0, 1, 3, 7, 11, 188, 4096, 0};
    return kChunks[selector & 7];
}

// Wires a ZLV reader to an exact-count source over data and a checking receiver, runs step
// (which starts reading), then pumps with the data arriving until nothing more moves.
template <typename Step>
void runZlv(ZLVFragmentReader* reader, const uint8_t* data, size_t size, size_t chunk, Step step) {
    FuzzReceiver receiver;
    ExactSource source(std::vector<uint8_t>(data, data + size), chunk);
    source.attach(reader);
    reader->setPeer(&source);
    reader->link(&receiver);
    step();
    for (;;) {
        while (source.pending())
            if (!source.arrive()) break;
        const size_t before = source.position();
        const int32_t answer = reader->pump();
        if (answer != ExactSource::kPending && source.position() == before) break;
    }
    reader->link(nullptr);
    reader->setPeer(nullptr);
}
