#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"

#include <cstring>

#include "mediasdk/codec/paramsets/VideoUsability.h"
#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {

// Record offsets.
constexpr int32_t kVersionOffset = 0;
constexpr int32_t kProfileOffset = 1;
constexpr int32_t kLevelOffset = 3;
constexpr int32_t kLengthSizeOffset = 4;
constexpr int32_t kSequenceCountOffset = 5;
constexpr int32_t kFirstSequenceSet = 6;
constexpr uint8_t kRecordVersion = 1;
// The level_idc byte inside an SPS NAL unit.
constexpr int32_t kNALLevelOffset = 3;

constexpr uint8_t kNALTypeMask = 0x1F;
constexpr uint8_t kNALSEI = 6;
constexpr uint8_t kNALSequenceSet = 7;
constexpr uint8_t kNALSubsetSequenceSet = 15;

bool acceptedProfile(uint8_t profile) {
    switch (profile) {
    case 0:
    case 66:
    case 77:
    case 88:
    case 100:
    case 110:
    case 122:
    case 144: return true;
    default: return false;
    }
}

uint32_t readU16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace

void H264ParameterSetParser::install() {
    MediaEngine::setComponentConstructor(kH264ParameterSetParser, &H264ParameterSetParser::construct);
}

MediaComponent* H264ParameterSetParser::construct(MediaEngine*) { return new H264ParameterSetParser(); }

int32_t H264ParameterSetParser::seiHeaderLength(const uint8_t* nal, int32_t length) const {
    return length > 0 && (nal[0] & kNALTypeMask) == kNALSEI ? 1 : 0;
}

bool H264ParameterSetParser::parameterSetChanged(const uint8_t* nal, int32_t length) const {
    if ((nal[0] & kNALTypeMask) != kNALSequenceSet) return false;
    const std::vector<uint8_t>& kept = keptRecord();
    if (!hasConfiguration() || int64_t(kept.size()) < int64_t(m_spsOffset) + length) return true;
    return std::memcmp(kept.data() + m_spsOffset, nal, size_t(length)) != 0;
}

bool H264ParameterSetParser::parseRecord(uint8_t* record, int32_t size, uint8_t mode) {
    if (size <= 1 || record[kVersionOffset] != kRecordVersion) return false;
    if (size <= kLevelOffset || !acceptedProfile(record[kProfileOffset])) return false;
    m_profile = record[kProfileOffset];
    if (size <= kLengthSizeOffset) return false;
    m_level = record[kLevelOffset];
    if (size <= kSequenceCountOffset) return false;
    m_nalLengthSize = (record[kLengthSizeOffset] & 3) + 1;
    m_sps = H264SequenceParameters();
    armFramePackingScan();

    const int32_t sequenceCount = record[kSequenceCountOffset] & 0x1F;
    int32_t at = kFirstSequenceSet;
    if (!readSequenceSets(record, size, &at, sequenceCount, mode)) return false;
    if (at >= size) return false;
    const int32_t pictureCount = record[at++];
    m_pps = H264PictureParameters();
    if (!readPictureSets(record, size, &at, pictureCount, mode)) return false;
    if (sequenceCount == 0 || pictureCount == 0) return m_configured;
    m_configured = true;
    return true;
}

bool H264ParameterSetParser::readSequenceSets(uint8_t* record, int32_t size, int32_t* at, int32_t count, uint8_t mode) {
    for (int32_t i = 0; i < count; ++i) {
        if (size - *at < 3) return false;
        const int32_t length = int32_t(readU16(record + *at));
        *at += 2;
        if (length > size - *at) return false;
        uint8_t* nal = record + *at;
        // A decoder set up for the record's level must accept every SPS in it.
        if (length > kNALLevelOffset && nal[kNALLevelOffset] < m_level) nal[kNALLevelOffset] = uint8_t(m_level);
        const uint8_t type = length > 0 ? (nal[0] & kNALTypeMask) : 0;
        if (i == 0 && (type == kNALSequenceSet || type == kNALSubsetSequenceSet))
            parseH264SequenceParameters(nal + 1, length - 1, &m_sps);
        deriveDisplaySize();
        if (mode != 0 && !withinSequenceLimits()) return false;
        m_spsOffset = *at;
        if (!writeParameterSet(nal, length, mode, i == 0, false)) return false;
        *at += length;
    }
    return true;
}

bool H264ParameterSetParser::readPictureSets(const uint8_t* record, int32_t size, int32_t* at, int32_t count,
                                             uint8_t mode) {
    for (int32_t i = 0; i < count; ++i) {
        if (size - *at < 2) return false;
        const int32_t length = int32_t(readU16(record + *at));
        *at += 2;
        if (length > size - *at) return false;
        const uint8_t* nal = record + *at;
        if (length > 1) parseH264PictureParameters(nal + 1, length - 1, &m_pps);
        if (mode != 0 && m_pps.num_slice_groups_minus1 != 0) return false;
        m_ppsOffset = *at;
        if (!writeParameterSet(nal, length, mode, false, i == count - 1)) return false;
        *at += length;
    }
    return true;
}

void H264ParameterSetParser::deriveDisplaySize() {
    m_codedWidth = m_sps.codedWidth;
    m_codedHeight = m_sps.codedHeight;
    m_displayWidth = m_codedWidth;
    m_displayHeight = m_codedHeight;
    if (m_sps.vui_parameters_present_flag == 0) return;
    const int64_t width = int64_t(m_codedWidth) - m_sps.cropLeft - m_sps.cropRight;
    m_displayHeight = pictureDimension(int64_t(m_codedHeight) - m_sps.cropTop - m_sps.cropBottom);
    m_displayWidth = scaledDisplayWidth(width, m_sps.sarWidth, m_sps.sarHeight);
}

bool H264ParameterSetParser::withinSequenceLimits() const {
    const H264SequenceParameters& s = m_sps;
    const bool profile = s.profile_idc == 66 || s.profile_idc == 77 || s.profile_idc == 100;
    const uint32_t width = uint32_t(s.pic_width_in_mbs_minus1);
    const uint32_t height = uint32_t(s.pic_height_in_map_units_minus1);
    const int32_t m = s.matrix_coefficients;
    return profile && s.constraintBits == 0 && s.chroma_format_idc == 1 && s.bit_depth_luma_minus8 == 0 &&
           s.bit_depth_chroma_minus8 == 0 && s.qpprime_y_zero_transform_bypass_flag == 0 &&
           s.seq_scaling_matrix_present_flag == 0 && uint32_t(s.max_num_ref_frames) <= 16 &&
           s.frame_mbs_only_flag == 1 && height >= 9 && height <= 256 && width >= 11 && width <= 256 &&
           (m == 1 || m == 2 || m == 5 || m == 6);
}

}  // namespace mediasdk
