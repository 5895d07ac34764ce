// Bytes script appends to a stream: a ZLV byte stream cut into pieces, with seek and begin resets
// and sequence ends between them. Each piece: a control byte (low 6 bits its length, the top two
// an action before it), then the bytes.

#include <cstddef>
#include <cstdint>

#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/fuzz/FuzzStreamHost.h"

namespace {
const char* const kActions[] = {nullptr, "resetBegin", "resetSeek", "endSequence"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStreamHost host;
    NetStream stream(&host);
    stream.appendBytesMode = true;
    stream.receiveQueue.SetBufferTime(100);
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        if (const char* action = kActions[control >> 6]) stream.AppendBytesAction(action);
        size_t length = control & 0x3F;
        if (length > size - at) length = size - at;
        stream.AppendBytes(data + at, uint32_t(length));
        at += length;
        // Keep the queue from holding everything: the feeder would take these.
        if (stream.receiveQueue.GetBufferLength(false) > 5000) stream.receiveQueue.Clear(false, false);
    }
    return 0;
}
