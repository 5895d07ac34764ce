#include <cstddef>
#include <cstdint>

#include "core/filestream/MemoryDataSource.h"
#include "core/filestream/ZLVReader.h"

// Arbitrary bytes as a ZLV file that arrives in two parts: every tag handed out lies inside the
// data, and the reader never loops without progress.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryDataSource source;
    source.Open();
    const size_t first = size / 2;
    source.Write(data, static_cast<int64_t>(first));
    ZLVReader reader(&source);
    bool started = false;
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            source.SeekTo(0, kSeekFromEnd);
            source.Write(data + first, static_cast<int64_t>(size - first));
        }
        if (!started) {
            const ZLVReader::Result r = reader.ReadHeader();
            if (r == ZLVReader::kInvalid) return 0;
            if (r == ZLVReader::kNeedMore) continue;
            started = true;
        }
        ZLVTagHeader header;
        const uint8_t* body = nullptr;
        size_t tags = 0;
        while (reader.ReadTag(&header, &body) == ZLVReader::kTag) {
            if (header.dataSize > size || ++tags > size) __builtin_trap();
            volatile uint8_t sink = header.dataSize > 0 ? body[header.dataSize - 1] : 0;
            (void)sink;
            ClassifyZLVTag(header.MessageType(), body, header.dataSize);
        }
    }
    return 0;
}
