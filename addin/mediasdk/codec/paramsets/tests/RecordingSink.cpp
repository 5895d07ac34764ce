#include "RecordingSink.h"

bool RecordingSink::writeParameterSetBytes(const uint8_t* bytes, int32_t length, uint8_t mode, bool first, bool last) {
    if (int(calls.size()) == refuseAt) return false;
    calls.push_back({std::vector<uint8_t>(bytes, bytes + length), true, mode, first, last, 0});
    return true;
}

bool RecordingSink::writeAccessUnitBytes(int64_t time, const uint8_t* bytes, int32_t length) {
    if (int(calls.size()) == refuseAt) return false;
    calls.push_back({std::vector<uint8_t>(bytes, bytes + length), false, 0, false, false, time});
    return true;
}

std::vector<uint8_t> RecordingSink::stream() const {
    std::vector<uint8_t> all;
    for (const Call& c : calls) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}
