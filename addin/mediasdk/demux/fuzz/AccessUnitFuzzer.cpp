// The access-unit builder: the input is cut into video PES payloads of one H.264 or HEVC stream
// behind a fixed PAT and PMT. Byte 0 picks the codec and the cut size, byte 1 the access-unit bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReceiver.h"
#include "mediasdk/demux/M2TSDemuxer.h"

using namespace mediasdk;

namespace {
constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x100;

void packet(std::vector<uint8_t>& out, int pid, bool start, const uint8_t* payload, size_t n, int& counter) {
    // n <= 184: stuffing in an adaptation field fills the rest.
    uint8_t p[188];
    p[0] = 0x47;
    p[1] = uint8_t((start ? 0x40 : 0) | (pid >> 8));
    p[2] = uint8_t(pid);
    size_t at = 4;
    if (n < 184) {
        p[3] = uint8_t(0x30 | (counter++ & 0xF));
        p[4] = uint8_t(183 - n);
        for (size_t i = 5; i < 188 - n; ++i) p[i] = i == 5 ? 0 : 0xFF;
        at = 188 - n;
    } else {
        p[3] = uint8_t(0x10 | (counter++ & 0xF));
    }
    for (size_t i = 0; i < n; ++i) p[at + i] = payload[i];
    out.insert(out.end(), p, p + 188);
}

void section(std::vector<uint8_t>& out, int pid, std::vector<uint8_t> s, int& counter) {
    s.insert(s.begin(), 0);
    packet(out, pid, true, s.data(), s.size(), counter);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool hevc = data[0] & 1;
    const size_t cut = 16 + size_t(data[0] >> 1) * 16;
    std::vector<uint8_t> ts;
    int patCounter = 0, pmtCounter = 0, videoCounter = 0;
    section(ts, 0, {0, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xE0 | (kPmtPid >> 8), kPmtPid & 0xFF, 0, 0, 0, 0},
            patCounter);
    section(ts, kPmtPid,
            {2,
             0xB0,
             18,
             0,
             1,
             0xC1,
             0,
             0,
             0xE1,
             0x00,
             0xF0,
             0,
             uint8_t(hevc ? 0x24 : 0x1B),
             0xE0 | (kVideoPid >> 8),
             kVideoPid & 0xFF,
             0xF0,
             0,
             0,
             0,
             0,
             0},
            pmtCounter);
    int64_t pts = 0;
    for (size_t at = 2; at < size; at += cut) {
        const size_t n = std::min(cut, size - at);
        std::vector<uint8_t> pes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5};
        pes.push_back(uint8_t(0x21 | (pts >> 29 & 0x0E)));
        pes.push_back(uint8_t(pts >> 22));
        pes.push_back(uint8_t(0x01 | (pts >> 14 & 0xFE)));
        pes.push_back(uint8_t(pts >> 7));
        pes.push_back(uint8_t(0x01 | (pts << 1 & 0xFE)));
        pes.insert(pes.end(), data + at, data + at + n);
        pts += 3600;
        for (size_t p = 0; p < pes.size(); p += 184)
            packet(ts, kVideoPid, p == 0, pes.data() + p, std::min<size_t>(184, pes.size() - p), videoCounter);
    }
    M2TSDemuxer demuxer;
    demuxer.setAccessUnitLimit(256 + data[1] * 64);
    runDemuxer(&demuxer, ts.data(), ts.size(), 4096);
    return 0;
}
