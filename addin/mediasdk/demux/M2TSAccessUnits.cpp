// The H.264 and HEVC access units of a transport stream: the video PES payloads form one Annex B
// stream, cut into NAL units and grouped at access unit delimiters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mediasdk/codec/paramsets/ConfigRecordBuilder.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {
constexpr int32_t kTypeH264 = 0x1B;

constexpr int32_t kH264Idr = 5;
constexpr int32_t kH264Sps = 7;
constexpr int32_t kH264Pps = 8;
constexpr int32_t kH264Delimiter = 9;
constexpr int32_t kHevcIdrWithRadl = 19;
constexpr int32_t kHevcCra = 21;
constexpr int32_t kHevcVps = 32;
constexpr int32_t kHevcSps = 33;
constexpr int32_t kHevcPps = 34;
constexpr int32_t kHevcDelimiter = 35;

int32_t nalType(uint8_t first, bool h264) { return h264 ? first & 0x1F : first >> 1 & 0x3F; }

// The first 00 00 01 at or after from; -1 when none.
int32_t findStartCode(const uint8_t* p, int32_t from, int32_t end) {
    for (int32_t i = from; i + 3 <= end; ++i) {
        if (p[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    }
    return -1;
}

// The next 00 00 00 or 00 00 01 at or after from; -1 when none.
int32_t findUnitEnd(const uint8_t* p, int32_t from, int32_t end) {
    for (int32_t i = from; i + 3 <= end; ++i) {
        if (p[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0) return i;
    }
    return -1;
}
}  // namespace

void M2TSDemuxer::addVideoPayload(int64_t pts, const uint8_t* payload, int32_t length, int32_t streamType) {
    const bool h264 = streamType == kTypeH264;
    if (m_accessUnit == nullptr) m_accessUnit = new AccessUnit();
    ByteAccumulator& acc = m_videoAccumulator;
    if (int64_t(acc.used()) + length > m_accessUnitLimit || !acc.append(payload, length)) {
        // No delimiter came within the bound: the unit collected so far cannot be delivered whole.
        acc.clear();
        m_nalSearchFrom = 0;
        m_accessUnit->clear();
        reportError(kDemuxParseError);
        if (length > m_accessUnitLimit || !acc.append(payload, length)) return;
    }
    AccessUnit& unit = *m_accessUnit;
    int32_t scan = acc.consumed;
    while (acc.used() - scan >= 3) {
        const uint8_t* b = acc.data();
        const int32_t used = acc.used();
        const int32_t start = findStartCode(b, scan, used);
        if (start < 0) break;
        const int32_t nal = start + 3;
        int32_t end = findUnitEnd(b, std::max(nal, m_nalSearchFrom), used);
        if (end < 0) {
            if (m_endOfStreamMode == kNotEnded) {
                // Resume the search where it stopped; the start code itself stays the scan mark.
                m_nalSearchFrom = std::max(nal, used - 2);
                scan = start;
                break;
            }
            end = used;
        }
        m_nalSearchFrom = 0;
        if (end == nal) {
            // An empty unit between two start codes.
            scan = end;
            continue;
        }
        const int32_t type = nalType(b[nal], h264);
        int32_t offset = nal;
        if (type == (h264 ? kH264Delimiter : kHevcDelimiter)) {
            if (unit.nals.count() > 0) emitAccessUnit(streamType);
            acc.dropHead(start);
            offset -= start;
            end -= start;
            scan = 0;
            unit.clear();
            unit.pts = pts;
        }
        if (h264 ? type == kH264Idr : (type >= kHevcIdrWithRadl && type <= kHevcCra)) unit.key = true;
        if (!unit.nals.append(NalRef{type, offset, end - offset})) {
            unit.clear();
            reportError(kDemuxParseError);
        }
        scan = end;
    }
    // At the end of the data the unit is complete, also when trailing zero bytes ended its last
    // NAL unit before the data did.
    if (m_endOfStreamMode != kNotEnded && unit.nals.count() > 0) {
        emitAccessUnit(streamType);
        acc.clear();
        unit.clear();
        scan = 0;
    }
    acc.consumed = scan;
}

void M2TSDemuxer::emitAccessUnit(int32_t streamType) {
    if (m_accessUnit == nullptr) return;
    const AccessUnit& unit = *m_accessUnit;
    const bool h264 = streamType == kTypeH264;
    const uint8_t* base = m_videoAccumulator.data();
    const NalRef* sps = nullptr;
    const NalRef* pps = nullptr;
    const NalRef* vps = nullptr;
    int64_t size = 0;
    for (uint32_t i = 0; i < unit.nals.count(); ++i) {
        const NalRef& n = unit.nals[i];
        size += 4 + int64_t(n.length);
        if (n.type == (h264 ? kH264Sps : kHevcSps) && sps == nullptr) sps = &n;
        if (n.type == (h264 ? kH264Pps : kHevcPps) && pps == nullptr) pps = &n;
        if (!h264 && n.type == kHevcVps && vps == nullptr) vps = &n;
    }
    // An HEVC record needs its VPS: without one the builder's layout would be the H.264 one.
    if (sps != nullptr && pps != nullptr && (h264 || vps != nullptr)) {
        ConfigRecordBuilder builder;
        builder.reset();
        builder.setSequenceParameterSet(base + sps->offset, size_t(sps->length));
        builder.setPictureParameterSet(base + pps->offset, size_t(pps->length));
        if (vps != nullptr) builder.setVideoParameterSet(base + vps->offset, size_t(vps->length));
        const int32_t recordSize = builder.recordSize();
        if (recordSize > 0) {
            std::vector<uint8_t> record(static_cast<size_t>(recordSize));
            if (builder.write(record.data(), recordSize) == recordSize) {
                MediaSample* config = makeSample(kMediaVideo, h264 ? kSampleAVCConfig : kSampleHEVCConfig, unit.pts,
                                                 record.data(), recordSize);
                if (config != nullptr) config->videoCodec = h264 ? kCodecH264 : kCodecHEVC;
                deliver(config);
            }
        }
    }
    if (size == 0 || size > ByteAccumulator::kLimit) return;
    MediaSample* sample =
        allocateSample(kMediaVideo, unit.key ? kSampleKeyFrame : kSampleFrame, unit.pts, int32_t(size));
    uint8_t* out = sample != nullptr ? sample->data : nullptr;
    for (uint32_t i = 0; i < unit.nals.count(); ++i) {
        const NalRef& n = unit.nals[i];
        if (out != nullptr) {
            const uint32_t l = uint32_t(n.length);
            out[0] = uint8_t(l >> 24);
            out[1] = uint8_t(l >> 16);
            out[2] = uint8_t(l >> 8);
            out[3] = uint8_t(l);
            std::memcpy(out + 4, base + n.offset, size_t(n.length));
            out += 4 + n.length;
        }
        // The caption tap reads H.264 SEI only; HEVC unit headers mean something else to it.
        if (h264) m_seiForwarder.processNal(unit.pts, base + n.offset, n.length);
    }
    if (sample != nullptr) sample->videoCodec = h264 ? kCodecH264 : kCodecHEVC;
    deliver(sample);
}

}  // namespace mediasdk
