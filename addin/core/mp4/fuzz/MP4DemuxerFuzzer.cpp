#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/MP4Demuxer.h"

// Arbitrary bytes as an MP4 file of known and of unknown length: the parse ends, never crashes,
// and every configuration it records lies inside the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const volatile uint8_t kNoAbort = 0;
    MemoryDataSource source;
    source.Open();
    source.Write(data, static_cast<int64_t>(size));
    auto demuxer = std::make_unique<MP4Demuxer>();
    for (int64_t length : {static_cast<int64_t>(size), int64_t{-1}}) {
        demuxer->Parse(&source, &kNoAbort, length, -1);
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
