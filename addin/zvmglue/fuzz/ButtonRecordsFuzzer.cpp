// A button character's state records from any bytes, in both forms: every record read lies inside
// the data, its filter list too, and reading ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvmglue/display/ButtonRecords.h"

namespace {

void ReadAll(ButtonRecords* records, int32_t length) {
    ButtonRecord record;
    int32_t count = 0;
    while (records->Next(&record)) {
        if (record.filterLength < 0 || record.filterStart < 0 || record.filterStart + record.filterLength > length)
            std::abort();
        // Each record takes at least its flags, id and depth.
        if (++count > length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size);
    ButtonRecords records(data, length);
    ReadAll(&records, length);
    // The older form: the first byte cuts the rest into the records and their colour transforms.
    if (length < 1) return 0;
    const int32_t rest = length - 1;
    const int32_t cut = rest == 0 ? 0 : data[0] % (rest + 1);
    ButtonRecords older(data + 1, cut, data + 1 + cut, rest - cut);
    ReadAll(&older, cut);
    return 0;
}
