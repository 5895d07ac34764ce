#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "vm/memory/SystemAlloc.h"

// Arbitrary bytes as an MP4 file of known and of unknown length: the parse and the sample
// sequence end, never crash, and what they record lies inside the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const volatile uint8_t kNoAbort = 0;
    MemoryDataSource source;
    source.Open();
    source.Write(data, static_cast<int64_t>(size));
    auto demuxer = std::make_unique<MP4Demuxer>();
    for (int64_t length : {static_cast<int64_t>(size), int64_t{-1}}) {
        if (demuxer->Parse(&source, &kNoAbort, length, -1)) {
            MP4DataMessageWriter writer(demuxer.get());
            for (bool amf3 : {false, true}) {
                writer.SetAMF3(amf3);
                uint32_t bodyLength = 0;
                zvm::systemFree(writer.BuildOnMetaData(&bodyLength));
            }
            // The sequence ends, and no sample is handed out larger than the file.
            // Each chunk start may add one configuration to the counted messages.
            int64_t bound = 2 * demuxer->messageCount() + 64;
            for (uint32_t i = 0; i < demuxer->trackCount(); ++i) bound += demuxer->track(i).chunkOffsets.size();
            MP4SampleInfo info;
            int64_t handed = 0;
            while (demuxer->NextSample(&info)) {
                if (++handed > bound) __builtin_trap();
                if (info.size > (length > 0 ? size : size_t{16777216})) __builtin_trap();
            }
        }
        for (uint32_t i = 0; i < demuxer->trackCount(); ++i) {
            for (const MP4SampleEntry& e : demuxer->track(i).descriptions) {
                if (e.configLength > 0 && (e.configOffset < 0 || e.configOffset > static_cast<int64_t>(size))) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
