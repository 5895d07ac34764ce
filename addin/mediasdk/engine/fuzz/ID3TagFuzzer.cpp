#include <cstddef>
#include <cstdint>

#include "mediasdk/engine/IdHashTable.h"
#include "mediasdk/engine/utilities/ID3Tag.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    IdHashTable table;
    if (!table.init(4, IdHashTable::kStringEntrySize)) return 0;
    parseID3Tag(&table, data, int32_t(size));
    table.freeStrings();
    table.destroy();
    return 0;
}
