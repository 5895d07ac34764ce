#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/XMPScanner.h"
#include "vm/memory/SystemAlloc.h"

// Arbitrary bytes as an MP4 file of known and of unknown length: the scan ends, and a packet it
// keeps lies inside the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const volatile uint8_t kNoAbort = 0;
    MemoryDataSource source;
    source.Open();
    source.Write(data, static_cast<int64_t>(size));
    for (int64_t length : {int64_t{-1}, static_cast<int64_t>(size)}) {
        XMPScanner scanner;
        if (scanner.Scan(&source, &kNoAbort, length, -1)) {
            if (scanner.packetSize() > size) __builtin_trap();
            uint32_t bodyLength = 0;
            zvm::systemFree(scanner.BuildOnXMPData(length < 0, &bodyLength));
        }
    }
    return 0;
}
