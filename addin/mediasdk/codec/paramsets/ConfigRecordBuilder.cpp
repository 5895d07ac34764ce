#include "mediasdk/codec/paramsets/ConfigRecordBuilder.h"

#include <cstring>
#include <memory>

#include "mediasdk/codec/paramsets/HEVCSequenceParameters.h"

namespace mediasdk {

namespace {

constexpr uint8_t kConfigurationVersion = 1;
constexpr int32_t kAVCFixedBytes = 11;
constexpr int32_t kHEVCFixedBytes = 38;
constexpr uint8_t kFourByteLengthsAVC = 0xFF;
constexpr uint8_t kOneSequenceSet = 0xE1;
constexpr uint8_t kHEVCArrayTypes[3] = {0xA0, 0xA1, 0xA2};  // complete arrays of VPS, SPS, PPS
constexpr int32_t kNALHeaderLength = 2;

uint8_t* put16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
    return out + 2;
}

uint32_t reverseBits(uint32_t v) {
    uint32_t r = 0;
    for (int32_t i = 0; i < 32; ++i) r |= ((v >> i) & 1) << (31 - i);
    return r;
}

}  // namespace

void ConfigRecordBuilder::reset() {
    for (Entry& e : m_slots) e = Entry();
}

void ConfigRecordBuilder::set(Slot slot, const uint8_t* bytes, size_t length) {
    Entry& e = m_slots[slot];
    if (length > 0xFFFF || (bytes == nullptr && length > 0)) {
        e = Entry();
        return;
    }
    e.present = 1;
    e.length = uint16_t(length);
    e.bytes = bytes;
}

uint8_t ConfigRecordBuilder::unitByte(Slot slot, int32_t index) const {
    const Entry& e = m_slots[slot];
    return index < e.length ? e.bytes[index] : 0;
}

int32_t ConfigRecordBuilder::recordSize() const {
    const Entry& sps = m_slots[kSequenceSlot];
    const Entry& pps = m_slots[kPictureSlot];
    if (sps.present == 0 || pps.present == 0 || sps.length == 0 || pps.length == 0) return 0;
    const Entry& vps = m_slots[kVideoSlot];
    if (vps.present != 0) return int32_t(vps.length) + sps.length + pps.length + kHEVCFixedBytes;
    return int32_t(sps.length) + pps.length + kAVCFixedBytes;
}

int32_t ConfigRecordBuilder::write(uint8_t* out, int32_t room) const {
    const int32_t size = recordSize();
    if (size == 0 || room < size) return 0;
    return m_slots[kVideoSlot].present != 0 ? writeHEVC(out) : writeAVC(out);
}

int32_t ConfigRecordBuilder::writeAVC(uint8_t* out) const {
    const Entry& sps = m_slots[kSequenceSlot];
    const Entry& pps = m_slots[kPictureSlot];
    uint8_t* p = out;
    *p++ = kConfigurationVersion;
    *p++ = unitByte(kSequenceSlot, 1);  // profile_idc
    *p++ = 0;                           // profile_compatibility
    *p++ = unitByte(kSequenceSlot, 3);  // level_idc
    *p++ = kFourByteLengthsAVC;
    *p++ = kOneSequenceSet;
    p = put16(p, sps.length);
    std::memcpy(p, sps.bytes, sps.length);
    p += sps.length;
    *p++ = 1;
    p = put16(p, pps.length);
    std::memcpy(p, pps.bytes, pps.length);
    p += pps.length;
    return int32_t(p - out);
}

int32_t ConfigRecordBuilder::writeHEVC(uint8_t* out) const {
    const Entry& sps = m_slots[kSequenceSlot];
    auto parsed = std::make_unique<HEVCSequenceParameters>();
    if (sps.length > kNALHeaderLength)
        parseHEVCSequenceParameters(sps.bytes + kNALHeaderLength, sps.length - kNALHeaderLength, parsed.get());
    const HEVCSequenceParameters& s = *parsed;
    const HEVCProfileTierLevel& g = s.general;
    uint8_t* p = out;
    *p++ = kConfigurationVersion;
    *p++ = uint8_t((g.profile_space << 6) | (g.tier_flag << 5) | (g.profile_idc & 0x1F));
    const uint32_t compatibility = reverseBits(g.profile_compatibility_flags);
    p = put16(p, compatibility >> 16);
    p = put16(p, compatibility & 0xFFFF);
    *p++ = uint8_t((g.progressive_source_flag << 7) | (g.interlaced_source_flag << 6) |
                   (g.non_packed_constraint_flag << 5) | (g.frame_only_constraint_flag << 4));
    for (int i = 0; i < 5; ++i) *p++ = 0;
    *p++ = uint8_t(g.level_idc);
    p = put16(p, 0xF000 | (uint32_t(s.min_spatial_segmentation_idc) & 0x0FFF));
    *p++ = 0xFC;  // parallelismType 0
    *p++ = uint8_t(0xFC | (s.chroma_format_idc & 3));
    *p++ = uint8_t(0xF8 | (s.bit_depth_luma_minus8 & 7));
    *p++ = uint8_t(0xF8 | (s.bit_depth_chroma_minus8 & 7));
    p = put16(p, 0);  // avgFrameRate
    // constantFrameRate 0, one temporal layer, the nesting flag, 4-byte NAL lengths.
    *p++ = uint8_t(0x0B | ((s.sps_temporal_id_nesting_flag & 1) << 2));
    *p++ = 3;
    for (int32_t slot = kVideoSlot; slot < kSlotCount; ++slot) {
        const Entry& e = m_slots[slot];
        *p++ = kHEVCArrayTypes[slot];
        p = put16(p, 1);
        p = put16(p, e.length);
        if (e.length > 0) std::memcpy(p, e.bytes, e.length);
        p += e.length;
    }
    return int32_t(p - out);
}

}  // namespace mediasdk
