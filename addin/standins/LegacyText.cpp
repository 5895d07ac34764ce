#include "standins/LegacyText.h"

#include <cstring>

#include "vm/memory/SystemAlloc.h"

namespace {
constexpr char16_t kFirstWideUnit = 256;
}

std::u16string LegacyBytesToUnits(const char* bytes) {
    std::u16string units;
    for (const char* p = bytes; *p != 0; ++p) units += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return units;
}

char* LegacyUnitsToBytes(const char16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (units[i] < kFirstWideUnit) {
            out += static_cast<char>(units[i]);
        } else {
            out += static_cast<char>(units[i] >> 8);
            out += static_cast<char>(units[i] & 0xFF);
        }
    }
    auto* block = static_cast<char*>(zvm::systemAlloc(out.size() + 1, zvm::kSystemAllocZero));
    std::memcpy(block, out.data(), out.size());
    return block;
}
