// Any bytes as a WebVTT file through the cue reader and the parser component.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/WebVTTCueReader.h"
#include "mediasdk/demux/WebVTTParser.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WebVTTCueReader reader;
    if (reader.read(data, size))
        for (const WebVTTCue& cue : reader.cues())
            if (cue.end < cue.start) __builtin_trap();
    WebVTTParser parser;
    FuzzReceiver receiver;
    SeekableBlockSource source(std::vector<uint8_t>(data, data + size), 7);
    source.attach(&parser);
    parser.setPeer(&source);
    parser.link(&receiver);
    parser.parseHeader(nullptr);
    parser.parse(1);
    parser.link(nullptr);
    parser.setPeer(nullptr);
    return 0;
}
