// A button character's state records from any bytes: every record read lies inside the data, its
// filter list too, and reading ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvmglue/ButtonRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size);
    ButtonRecords records(data, length);
    ButtonRecord record;
    int32_t count = 0;
    while (records.Next(&record)) {
        if (record.filterLength < 0 || record.filterStart < 0 || record.filterStart + record.filterLength > length)
            std::abort();
        // Each record takes at least its flags, id and depth.
        if (++count > length) std::abort();
    }
    return 0;
}
