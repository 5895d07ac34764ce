#include "core/video/adapters/H264StreamParser.h"

#include <algorithm>
#include <cstring>

#include "core/videocodec/AvcParameterSets.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int32_t kNalSps = 7;
constexpr int32_t kMaxOffsetMs = 8000;

std::vector<uint8_t> WithStartCode(const uint8_t* data, int32_t length) {
    // Sized once and filled by copy: growing a four-byte vector by insert trips GCC's bounds
    // warning in optimised builds.
    std::vector<uint8_t> out(sizeof(kStartCode) + static_cast<size_t>(length > 0 ? length : 0));
    std::copy(kStartCode, kStartCode + sizeof(kStartCode), out.begin());
    if (length > 0) std::copy(data, data + length, out.begin() + sizeof(kStartCode));
    return out;
}

// The length of the start code at `at` (00 00 01 or 00 00 00 01), 0 when there is none.
int32_t StartCodeAt(const uint8_t* data, int32_t length, int32_t at) {
    if (at + 3 <= length && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return 3;
    if (at + 4 <= length && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) return 4;
    return 0;
}

}  // namespace

bool H264StreamParser::ReadSets(const uint8_t* record, int32_t length, std::vector<Range>* sps,
                                std::vector<Range>* pps) {
    if (record == nullptr || length < 7 || record[0] != 1) return false;
    int32_t at = 5;
    const auto readList = [&](int32_t count, std::vector<Range>* out) {
        for (int32_t i = 0; i < count; ++i) {
            if (at + 2 > length) return false;
            const int32_t size = (record[at] << 8) | record[at + 1];
            at += 2;
            if (size == 0 || size > length - at) return false;
            out->push_back(Range{at, size});
            at += size;
        }
        return true;
    };
    at = 6;
    if (!readList(record[5] & 0x1f, sps)) return false;
    if (at >= length) return false;
    const int32_t ppsCount = record[at++];
    return readList(ppsCount, pps);
}

bool H264StreamParser::ParseConfigRecord(const uint8_t* record, int32_t length, bool store, bool validate) {
    static constexpr int32_t kProfiles[] = {66, 77, 88, 100, 110, 122, 144, 0};
    std::vector<Range> sps, pps;
    if (!ReadSets(record, length, &sps, &pps)) return false;
    const int32_t profile = record[1];
    if (std::find(std::begin(kProfiles), std::end(kProfiles), profile) == std::end(kProfiles)) return false;
    if (validate) {
        for (const Range& r : sps) {
            AvcSps parsed;
            if (!ParseAvcSpsBody(record + r.offset + 1, r.length - 1, &parsed)) return false;
        }
        for (const Range& r : pps) {
            AvcPps parsed;
            ParseAvcPps(record + r.offset, r.length, &parsed);
        }
    }
    if (store) m_record.assign(record, record + length);
    m_profile = profile;
    m_level = record[3];
    m_nalLengthSize = (record[4] & 3) + 1;
    std::vector<Range> all = sps;
    all.insert(all.end(), pps.begin(), pps.end());
    for (size_t i = 0; i < all.size(); ++i) {
        std::vector<uint8_t> set = WithStartCode(record + all[i].offset, all[i].length);
        // An SPS whose level is below the record's is raised to it.
        if (i < sps.size() && set.size() > 7 && set[7] < m_level) set[7] = static_cast<uint8_t>(m_level);
        if (m_sink != nullptr && !m_sink->OnParameterSet(set.data(), static_cast<int32_t>(set.size()), validate, i == 0,
                                                         i + 1 == all.size()))
            return false;
    }
    m_configured = true;
    return true;
}

bool H264StreamParser::IsSameConfigRecord(const uint8_t* record, int32_t length) const {
    return length == static_cast<int32_t>(m_record.size()) && length > 0 &&
           std::memcmp(record, m_record.data(), static_cast<size_t>(length)) == 0;
}

int64_t H264StreamParser::PresentationTime(int32_t timestampMs, const uint8_t* payload, int32_t length) {
    if (payload == nullptr || length < 5) return timestampMs;
    int32_t offset = (payload[2] << 16) | (payload[3] << 8) | payload[4];
    if ((offset & 0x800000) != 0) offset -= 0x1000000;
    return static_cast<int64_t>(timestampMs) + std::clamp(offset, -kMaxOffsetMs, kMaxOffsetMs);
}

bool H264StreamParser::SendUnit(const uint8_t* nal, int32_t length, int64_t timeMs, bool* first) {
    // Some muxers put whole Annex-B streams into one unit: each part goes out on its own.
    int32_t begin = 0;
    int32_t at = 0;
    for (;;) {
        const int32_t code = at < length ? StartCodeAt(nal, length, at) : 0;
        if (at < length && code == 0) {
            ++at;
            continue;
        }
        if (at > begin) {
            const std::vector<uint8_t> unit = WithStartCode(nal + begin, at - begin);
            if (m_sink != nullptr && !m_sink->OnNalData(timeMs, unit.data(), static_cast<int32_t>(unit.size()), *first))
                return false;
            *first = false;
        }
        if (at >= length) break;
        at += code;
        begin = at;
    }
    return true;
}

H264StreamParser::FeedResult H264StreamParser::FeedSample(const uint8_t* data, int32_t length, int64_t timeMs,
                                                          bool checkSps) {
    if (!m_configured) return kNotConfigured;
    std::vector<Range> storedSps, storedPps;
    if (checkSps) ReadSets(m_record.data(), static_cast<int32_t>(m_record.size()), &storedSps, &storedPps);
    const int32_t resume = m_resumeOffset;
    m_resumeOffset = 0;
    // The first piece went out before the refusal: a resumed sample sends none as first.
    bool first = resume == 0;
    for (int32_t at = 0; at + m_nalLengthSize <= length;) {
        const int32_t unitStart = at;
        int64_t size = 0;
        for (int32_t k = 0; k < m_nalLengthSize; ++k) size = (size << 8) | data[at + k];
        at += m_nalLengthSize;
        // A length that runs past the end is cut to what remains.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, length - at));
        if (n <= 0) continue;
        const uint8_t* nal = data + at;
        at += n;
        if (unitStart < resume) continue;
        if (checkSps && (nal[0] & 0x1f) == kNalSps) {
            const bool same = !storedSps.empty() && storedSps.back().length >= n &&
                              std::memcmp(m_record.data() + storedSps.back().offset, nal, static_cast<size_t>(n)) == 0;
            if (!same) return kSpsMismatch;
        }
        if (!SendUnit(nal, n, timeMs, &first)) {
            m_resumeOffset = unitStart;
            return kSinkFull;
        }
    }
    return kDone;
}
