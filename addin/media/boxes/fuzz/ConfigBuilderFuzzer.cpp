#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/boxes/Recording.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The avcC and esds builders over arbitrary records: a code or a box whose sizes add up, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vlnr::z4v;
    if (size < 8) return 0;
    AvcConfigRecord avc(data[0], data[1], data[2], data[3] & 7, data[4] & 0x3F, data[5] & 0x3F);
    size_t at = 6;
    uint64_t expected = 15;
    while (at + 3 <= size) {
        const bool picture = data[at] & 1;
        const uint32_t length = ((uint32_t{data[at + 1]} << 8) | data[at + 2]) % 512;
        at += 3;
        const uint32_t take = static_cast<uint32_t>(at + length <= size ? length : size - at);
        const uint32_t code =
            picture ? avc.addPictureParameterSet(data + at, take) : avc.addSequenceParameterSet(data + at, take);
        if (code == 0) {
            expected += 2 + take;
        }
        at += take;
    }
    uint8_t* box = nullptr;
    uint32_t boxSize = 0;
    if (buildAvcConfigBox(avc, &box, &boxSize) == 0) {
        if (boxSize != expected || Word(box) != boxSize) __builtin_trap();
        delete[] box;
    }
    const uint32_t length = static_cast<uint32_t>(size - 8);
    if (buildEsdsBox(EsdsConfig(data + 8, length, Word(data), Word(data + 4)), &box, &boxSize) == 0) {
        if (boxSize != length + 49 || Word(box) != boxSize || box[boxSize - 1] != 2) __builtin_trap();
        delete[] box;
    }
    return 0;
}
