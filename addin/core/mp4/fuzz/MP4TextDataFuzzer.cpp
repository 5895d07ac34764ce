#include <cstddef>
#include <cstdint>

#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "vm/memory/SystemAlloc.h"

namespace {

// A movie of one empty track, so that track 0 is in range.
MP4Demuxer* OneTrackMovie() {
    static const uint8_t kMovie[] = {0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 8, 't', 'r', 'a', 'k'};
    static const volatile uint8_t kNoAbort = 0;
    static MemoryDataSource source;
    auto* demuxer = new MP4Demuxer();
    source.Open();
    source.Write(kMovie, sizeof kMovie);
    demuxer->Parse(&source, &kNoAbort, sizeof kMovie, -1);
    return demuxer;
}

}  // namespace

// Arbitrary bytes as a 3GPP text sample and as an image sample: the message is built or
// abandoned, never read past the sample.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MP4Demuxer* demuxer = OneTrackMovie();
    if (demuxer->trackCount() != 1) __builtin_trap();
    MP4DataMessageWriter writer(demuxer);
    for (bool amf3 : {false, true}) {
        writer.SetAMF3(amf3);
        uint32_t length = 0;
        if (uint8_t* body = writer.BuildOnTextData(0, data, static_cast<uint32_t>(size), &length))
            zvm::systemFree(body);
        if (uint8_t* body = writer.BuildOnImageData(0, data, static_cast<uint32_t>(size), &length))
            zvm::systemFree(body);
    }
    return 0;
}
