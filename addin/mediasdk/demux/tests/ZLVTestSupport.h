#pragma once

#include <memory>
#include <vector>

#include "mediasdk/demux/ZLVFragmentReader.h"
#include "mediasdk/demux/testing/ExactSource.h"
#include "mediasdk/demux/testing/RecordingReceiver.h"
#include "mediasdk/demux/testing/ZlvWriter.h"

using namespace mediasdk;

namespace zlvtest {

// A ZLV reader wired between an exact-count source and a recording receiver.
struct ZlvRig {
    ZlvRig(ZLVFragmentReader* r, Bytes data, size_t chunk) : reader(r), source(std::move(data), chunk) {
        source.attach(reader.get());
        reader->setPeer(&source);
        reader->link(&receiver);
    }
    ~ZlvRig() {
        reader->link(nullptr);
        reader->setPeer(nullptr);
    }
    // Lets chunks arrive until the waiting request is served; false once nothing more can come.
    bool serve() {
        while (source.pending())
            if (!source.arrive()) return false;
        return true;
    }
    // Pumps on this thread, letting the data arrive whenever a request waits for it, until the
    // reader's run ends for another reason.
    int32_t drain() {
        for (;;) {
            const int32_t answer = reader->pump();
            if (answer != ExactSource::kPending || !serve()) return answer;
        }
    }

    std::unique_ptr<ZLVFragmentReader> reader;
    ExactSource source;
    RecordingReceiver receiver;
};

// The block sizes every input is read in; 0 hands all of it over at once.
inline const std::vector<size_t> kChunks = {1, 7, 188, 4096, 0};

}  // namespace zlvtest
