#include "mediasdk/codec/paramsets/AnnexBParameterSetParser.h"

#include <cstring>

#include "mediasdk/codec/paramsets/RBSPBitReader.h"

namespace mediasdk {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int32_t kScanUnits = 16;
constexpr uint32_t kFramePackingPayload = 45;
// NAL units this short are counted but never looked into.
constexpr int32_t kShortestExaminedUnit = 5;

enum FramePackingType : uint32_t {
    kPackingCheckerboard = 0,
    kPackingSideBySide = 3,
    kPackingTopBottom = 4,
    kPackingTemporal = 5,
};

// The length of the start-code pattern (00 00 01 or 00 00 00 01) at `at`, or 0.
int32_t startCodeAt(const uint8_t* p, int32_t at, int32_t length) {
    if (at + 3 <= length && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) return 3;
    if (at + 4 <= length && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 0 && p[at + 3] == 1) return 4;
    return 0;
}

// A value of an SEI message header: the sum of its 0xFF-continued bytes; -1 past the end.
int64_t readSEIValue(const uint8_t* p, int32_t length, int32_t* at) {
    int64_t value = 0;
    while (*at < length) {
        const uint8_t byte = p[(*at)++];
        value += byte;
        if (byte != 0xFF) return value;
    }
    return -1;
}

}  // namespace

void AnnexBParameterSetParser::armFramePackingScan() {
    m_scanActive = true;
    m_scanCountdown = kScanUnits;
}

AnnexBParameterSetParser::~AnnexBParameterSetParser() {
    if (m_keptSample != nullptr) m_keptSample->release();
}

bool AnnexBParameterSetParser::configure(MediaSample* sample, bool keep, uint8_t mode) {
    if (sample == nullptr) return false;
    if (keep && sample != m_keptSample) {
        sample->addRef();
        if (m_keptSample != nullptr) m_keptSample->release();
        m_keptSample = sample;
    }
    return configure(sample->data, sample->size, keep, mode);
}

int32_t AnnexBParameterSetParser::processAccessUnit(MediaSample* sample, bool checkParameterSetChange) {
    if (sample == nullptr) return m_configured ? kAccessUnitDone : kAccessUnitNotConfigured;
    return processAccessUnit(sample->time, sample->data, sample->size, checkParameterSetChange);
}

bool AnnexBParameterSetParser::sameConfiguration(const MediaSample* sample) const {
    return sample != nullptr && sameConfiguration(sample->data, sample->size);
}

bool AnnexBParameterSetParser::configure(const uint8_t* record, int32_t size, bool keep, uint8_t mode) {
    if (size < 0 || (record == nullptr && size > 0)) return false;
    if (keep) {
        m_keptRecord.assign(record, record + size);
        m_hasKeptRecord = true;
        return parseRecord(m_keptRecord.data(), size, mode);
    }
    std::vector<uint8_t> copy(record, record + size);
    return parseRecord(copy.data(), size, mode);
}

bool AnnexBParameterSetParser::isSameConfiguration(const StreamFormat* format) {
    return format != nullptr && sameConfiguration(format->configuration, format->configurationLength);
}

bool AnnexBParameterSetParser::parse(const StreamFormat* format, int32_t keep, int32_t mode) {
    if (format == nullptr) return false;
    return configure(format->configuration, format->configurationLength, keep != 0, uint8_t(mode));
}

bool AnnexBParameterSetParser::reconfigure(uint8_t mode) {
    if (!m_hasKeptRecord) return false;
    return parseRecord(m_keptRecord.data(), int32_t(m_keptRecord.size()), mode);
}

bool AnnexBParameterSetParser::sameConfiguration(const uint8_t* record, int32_t size) const {
    return m_hasKeptRecord && size >= 0 && (record != nullptr || size == 0) && size_t(size) == m_keptRecord.size() &&
           (size == 0 || std::memcmp(record, m_keptRecord.data(), size_t(size)) == 0);
}

bool AnnexBParameterSetParser::writeStartCode(uint8_t mode, bool first) {
    return m_sink == nullptr || m_sink->writeParameterSetBytes(kStartCode, 4, mode, first, false);
}

bool AnnexBParameterSetParser::writeParameterSet(const uint8_t* nal, int32_t length, uint8_t mode, bool first,
                                                 bool last) {
    if (m_sink == nullptr) return true;
    return writeStartCode(mode, first) && m_sink->writeParameterSetBytes(nal, length, mode, false, last);
}

int32_t AnnexBParameterSetParser::processAccessUnit(int64_t time, const uint8_t* payload, int32_t size,
                                                    bool checkParameterSetChange) {
    if (!m_configured) return kAccessUnitNotConfigured;
    const int32_t lengthSize = m_nalLengthSize;
    if (payload == nullptr || size <= lengthSize) return kAccessUnitDone;
    int32_t at = 0;
    while (at < size) {
        if (size - at < lengthSize) break;
        uint32_t declared = 0;
        for (int32_t i = 0; i < lengthSize; ++i) declared = (declared << 8) | payload[at + i];
        at += lengthSize;
        const uint32_t remaining = uint32_t(size - at);
        const int32_t length = int32_t(declared < remaining ? declared : remaining);
        if (length == 0) break;
        const uint8_t* nal = payload + at;
        at += length;
        if (checkParameterSetChange && parameterSetChanged(nal, length)) return kAccessUnitParameterSetChanged;
        scanForFramePacking(nal, length);
        if (!writeNALUnit(time, nal, length)) return kAccessUnitSinkRefused;
    }
    return kAccessUnitDone;
}

bool AnnexBParameterSetParser::writeNALUnit(int64_t time, const uint8_t* nal, int32_t length) {
    if (m_sink == nullptr) return true;
    if (!m_sink->writeAccessUnitBytes(time, kStartCode, 4)) return false;
    // A start-code pattern inside the unit would split it for the decoder anyway: write each
    // piece as a unit of its own.
    bool first = true;
    int32_t pieceStart = 0;
    int32_t at = 0;
    while (at <= length) {
        const int32_t pattern = at < length ? startCodeAt(nal, at, length) : 0;
        if (pattern == 0 && at < length) {
            ++at;
            continue;
        }
        if (at > pieceStart) {
            if (!first && !m_sink->writeAccessUnitBytes(time, kStartCode, 4)) return false;
            if (!m_sink->writeAccessUnitBytes(time, nal + pieceStart, at - pieceStart)) return false;
            first = false;
        }
        if (at == length) break;
        at += pattern;
        pieceStart = at;
    }
    return true;
}

void AnnexBParameterSetParser::scanForFramePacking(const uint8_t* nal, int32_t length) {
    if (!m_scanActive) return;
    const int32_t headerLength = length >= kShortestExaminedUnit ? seiHeaderLength(nal, length) : 0;
    if (headerLength > 0) {
        int32_t at = headerLength;
        const int64_t type = readSEIValue(nal, length, &at);
        const int64_t payloadSize = readSEIValue(nal, length, &at);
        if (type != kFramePackingPayload || payloadSize < 0 || payloadSize > length - at) return;
        if (readFramePackingSEI(nal + at, int32_t(payloadSize))) {
            m_scanActive = false;
            return;
        }
    }
    if (m_scanCountdown-- < 1) m_scanActive = false;
}

bool AnnexBParameterSetParser::readFramePackingSEI(const uint8_t* payload, int32_t length) {
    RBSPBitReader bits(payload, length);
    bits.readUE();  // frame_packing_arrangement_id
    if (bits.readFlag()) {
        m_stereoLayout = kStereoNone;
        return true;
    }
    const uint32_t type = bits.readBits(7);
    const bool quincunx = bits.readFlag();
    bits.skipBits(6);  // content interpretation
    const bool spatialFlipping = bits.readFlag();
    const bool frame0Flipped = bits.readFlag();
    const bool found = type == kPackingSideBySide || type == kPackingTopBottom ||
                       (type == kPackingCheckerboard && quincunx) || (type == kPackingTemporal && !quincunx) ||
                       (type != kPackingCheckerboard && type != kPackingTemporal);
    if (!found) return false;
    const bool flipped = spatialFlipping || frame0Flipped;
    if (type == kPackingSideBySide && !flipped)
        m_stereoLayout = kStereoSideBySide;
    else if (type == kPackingTopBottom && !flipped)
        m_stereoLayout = kStereoTopAndBottom;
    else
        m_stereoLayout = kStereoNone;
    return true;
}

}  // namespace mediasdk
