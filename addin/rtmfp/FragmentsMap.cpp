#include "rtmfp/FragmentsMap.h"

#include <vector>

#include "rtmfp/PacketFormat.h"

bool FragmentsMap::append(const RangeSet& held, uint64_t lowerBound, RtmfpBuffer* out) {
    RangeSet remaining;
    if (!remaining.addAll(&held) || !remaining.removeRange(0, lowerBound)) return false;
    if (remaining.isEmpty()) return false;
    const uint64_t highest = remaining.highest();
    if (!appendVlu(highest, out)) return false;
    remaining.removeIndex(highest);
    if (highest > kWindow) remaining.removeRange(0, highest - kWindow - 1);
    if (remaining.isEmpty()) return true;
    const uint64_t bits = highest - remaining.lowest();
    std::vector<uint8_t> bitmap((bits + 7) / 8, 0);
    struct Context {
        std::vector<uint8_t>* bitmap;
        uint64_t highest;
    } context{&bitmap, highest};
    remaining.forEachIndex(
        [](uint64_t n, void* raw) {
            auto* c = static_cast<Context*>(raw);
            const uint64_t bit = c->highest - 1 - n;
            (*c->bitmap)[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            return true;
        },
        &context);
    return out->append(bitmap.data(), static_cast<uint32_t>(bitmap.size()));
}

FragmentsMap::Result FragmentsMap::read(const uint8_t* bytes, uint32_t length, RangeSet* held) {
    held->clear();
    uint64_t highest = 0;
    const uint32_t used = bytes == nullptr ? 0 : decodeVlu(bytes, &highest, bytes + length);
    if (used == 0 || highest == 0) return kUnreadable;
    held->add(highest);
    // Runs of set bits become ranges, highest numbers first; only H - 1 bits can name a number.
    const uint64_t available = static_cast<uint64_t>(length - used) * 8;
    const uint64_t bits = available < highest - 1 ? available : highest - 1;
    const uint8_t* bitmap = bytes + used;
    uint64_t runStart = 0;
    bool inRun = false;
    for (uint64_t i = 0; i <= bits; ++i) {
        // Whole bytes that continue the current state are passed over at once.
        if (i % 8 == 0 && i + 8 <= bits && bitmap[i / 8] == (inRun ? 0xff : 0x00)) {
            i += 7;
            continue;
        }
        const bool set = i < bits && (bitmap[i / 8] >> (i % 8) & 1) != 0;
        if (set && !inRun) runStart = i;
        if (!set && inRun) {
            held->addRange(highest - i, highest - 1 - runStart);
            if (held->rangeCount() > kMaxRanges) return kTooLarge;
        }
        inRun = set;
    }
    return kRead;
}
