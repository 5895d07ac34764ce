#include "platformplayer/recorder/H264AnnexBSplitter.h"

#include "platformplayer/recorder/H264RecordingClient.h"

namespace {

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr size_t kMaxParameterSetLength = 0xFFFF;

// The offset behind the next start code at or after `from`, and where that start code begins.
bool NextStartCode(const uint8_t* bytes, size_t length, size_t from, size_t* codeAt, size_t* payloadAt) {
    for (size_t i = from; i + 3 <= length; ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            // A four-byte code is a zero in front of a three-byte one.
            *codeAt = (i > from && bytes[i - 1] == 0) ? i - 1 : i;
            *payloadAt = i + 3;
            return true;
        }
    }
    return false;
}

void AppendLengthPrefixed(std::vector<uint8_t>* sample, const uint8_t* nal, size_t length) {
    const auto n = static_cast<uint32_t>(length);
    sample->insert(sample->end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                   static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    sample->insert(sample->end(), nal, nal + length);
}

}  // namespace

std::vector<uint8_t> BuildAvcDecoderConfig(const uint8_t* sps, size_t spsLength, const uint8_t* pps, size_t ppsLength) {
    if (spsLength < 4 || spsLength > kMaxParameterSetLength || ppsLength > kMaxParameterSetLength) return {};
    std::vector<uint8_t> record = {
        1, sps[1], 0, sps[3], 0xFF, 0xE1, static_cast<uint8_t>(spsLength >> 8), static_cast<uint8_t>(spsLength)};
    record.insert(record.end(), sps, sps + spsLength);
    record.insert(record.end(), {1, static_cast<uint8_t>(ppsLength >> 8), static_cast<uint8_t>(ppsLength)});
    record.insert(record.end(), pps, pps + ppsLength);
    return record;
}

void SplitAnnexBOutput(const uint8_t* bytes, size_t length, int64_t timestamp, H264RecordingClient* client) {
    size_t codeAt = 0;
    size_t at = 0;
    if (!NextStartCode(bytes, length, 0, &codeAt, &at)) return;
    const uint8_t* sps = nullptr;
    size_t spsLength = 0;
    std::vector<uint8_t> sample;
    while (at < length) {
        size_t next = length;
        size_t nextPayload = length;
        if (!NextStartCode(bytes, length, at, &next, &nextPayload)) next = nextPayload = length;
        size_t end = next;
        // Zero bytes behind a unit belong to no unit.
        while (end > at && bytes[end - 1] == 0) --end;
        const uint8_t* nal = bytes + at;
        const size_t nalLength = end - at;
        at = nextPayload;
        if (nalLength == 0) continue;
        const uint8_t type = nal[0] & kNalTypeMask;
        if (type == kNalSps) {
            sps = nal;
            spsLength = nalLength;
        } else if (type == kNalPps) {
            // A PPS without an SPS before it in this output has nothing to be configured with.
            if (sps == nullptr) continue;
            const std::vector<uint8_t> record = BuildAvcDecoderConfig(sps, spsLength, nal, nalLength);
            if (!record.empty()) client->WriteVideoConfig(record.data(), static_cast<int32_t>(record.size()));
        } else {
            AppendLengthPrefixed(&sample, nal, nalLength);
            if (type == kNalSlice || type == kNalIdrSlice) {
                client->WriteVideoSample(sample.data(), static_cast<int32_t>(sample.size()), type == kNalIdrSlice,
                                         timestamp);
                sample.clear();
            }
        }
    }
}
