#pragma once

#include <cstdint>
#include <vector>

#include "BitWriter.h"

// Writes HEVC parameter sets for the tests.
namespace hevctest {

using Bytes = std::vector<uint8_t>;

struct Sps {
    int profileSpace = 0;
    int tier = 0;
    int profileIdc = 1;
    uint32_t compatibility = 0x60000000;  // flags 1 and 2, in bitstream order
    int level = 93;
    bool nesting = true;
    int chroma = 1;
    int width = 1920;
    int height = 1080;
    int confBottom = -1;  // none
    int bitDepthMinus8 = 0;
    // Short-term sets: written by `writeSets` when set, else none.
    void (*writeSets)(BitWriter&) = nullptr;
    bool vui = false;
    int aspectIndex = -1;
    int sarWidth = 0, sarHeight = 0;
    bool timing = false;              // with a proportional POC count and an HRD block
    int minSpatialSegmentation = -1;  // no bitstream restriction
};

inline Bytes sps(const Sps& s) {
    BitWriter w;
    w.bits(0, 4).bits(0, 3).flag(s.nesting);
    w.bits(s.profileSpace, 2).bits(s.tier, 1).bits(s.profileIdc, 5).bits(s.compatibility, 32);
    w.bits(0x9, 4).bits(0, 44).bits(s.level, 8);
    w.ue(0).ue(s.chroma);
    if (s.chroma == 3) w.flag(false);
    w.ue(s.width).ue(s.height).flag(s.confBottom >= 0);
    if (s.confBottom >= 0) w.ue(0).ue(0).ue(0).ue(s.confBottom);
    w.ue(s.bitDepthMinus8).ue(s.bitDepthMinus8).ue(4).flag(true).ue(4).ue(2).ue(0);
    w.ue(0).ue(3).ue(0).ue(3).ue(2).ue(2);
    w.flag(false).flag(false).flag(true).flag(false);
    if (s.writeSets != nullptr)
        s.writeSets(w);
    else
        w.ue(0);
    w.flag(false).flag(true).flag(true).flag(s.vui);
    if (s.vui) {
        w.flag(s.aspectIndex >= 0);
        if (s.aspectIndex >= 0) {
            w.bits(s.aspectIndex, 8);
            if (s.aspectIndex == 255) w.bits(s.sarWidth, 16).bits(s.sarHeight, 16);
        }
        w.flag(false).flag(false).flag(false).bits(0, 3).flag(false);
        w.flag(s.timing);
        if (s.timing) {
            w.bits(1, 32).bits(25, 32).flag(true).ue(0);
            // An HRD with NAL parameters and one CPB for the single sub-layer.
            w.flag(true).flag(true).flag(true).flag(false).bits(0, 8).bits(23, 5).bits(23, 5).bits(23, 5);
            w.flag(true).ue(0).ue(0);
            for (int i = 0; i < 2; ++i) w.ue(1000).ue(2000).flag(false);
        }
        w.flag(s.minSpatialSegmentation >= 0);
        if (s.minSpatialSegmentation >= 0)
            w.flag(false).flag(true).flag(true).ue(s.minSpatialSegmentation).ue(2).ue(1).ue(15).ue(15);
    }
    w.flag(false);  // sps_extension_present_flag
    return w.nal({0x42, 0x01});
}

inline Bytes vps() { return {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90}; }
inline Bytes pps() { return {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40}; }

inline Bytes hvcc(const std::vector<Bytes>& nals, int lengthSize = 4) {
    Bytes r(23, 0);
    r[0] = 1;
    r[21] = uint8_t(0xFC | (lengthSize - 1));
    r[22] = uint8_t(nals.size());
    for (const Bytes& n : nals) {
        const uint8_t type = uint8_t((n[0] >> 1) & 0x3F);
        const Bytes head = {uint8_t(0x80 | type), 0, 1, uint8_t(n.size() >> 8), uint8_t(n.size())};
        r.insert(r.end(), head.begin(), head.end());
        r.insert(r.end(), n.begin(), n.end());
    }
    return r;
}

}  // namespace hevctest
