#include "mediasdk/codec/paramsets/H264PictureParameters.h"

#include "mediasdk/codec/paramsets/RBSPBitReader.h"

namespace mediasdk {

namespace {

enum SliceGroupMapType : uint32_t {
    kInterleaved = 0,
    kForeground = 2,
    kFirstChanging = 3,
    kLastChanging = 5,
    kExplicit = 6,
};

int32_t sliceGroupIdBits(uint32_t groups) { return groups <= 2 ? 1 : groups <= 4 ? 2 : 3; }

// Every loop stops when the data has run out, so a huge count from the stream ends with it.
void skipSliceGroupMap(RBSPBitReader& bits, uint32_t groupsMinus1) {
    const uint32_t type = bits.readUE();
    const uint64_t groups = uint64_t(groupsMinus1) + 1;
    if (type == kInterleaved) {
        for (uint64_t i = 0; i < groups && !bits.overrun(); ++i) bits.readUE();
    } else if (type == kForeground) {
        for (uint64_t i = 0; i + 1 < groups && !bits.overrun(); ++i) {
            bits.readUE();
            bits.readUE();
        }
    } else if (type >= kFirstChanging && type <= kLastChanging) {
        bits.readFlag();
        bits.readUE();
    } else if (type == kExplicit) {
        const uint64_t units = uint64_t(bits.readUE()) + 1;
        const int32_t width = sliceGroupIdBits(uint32_t(groups));
        for (uint64_t i = 0; i < units && !bits.overrun(); ++i) bits.readBits(width);
    }
}

}  // namespace

void parseH264PictureParameters(const uint8_t* payload, int32_t length, H264PictureParameters* pps) {
    RBSPBitReader bits(payload, length);
    pps->pic_parameter_set_id = int32_t(bits.readUE());
    pps->seq_parameter_set_id = int32_t(bits.readUE());
    pps->entropy_coding_mode_flag = int32_t(bits.readBits(1));
    pps->entropyCodingMode = uint8_t(pps->entropy_coding_mode_flag);
    pps->bottom_field_pic_order_in_frame_present_flag = uint8_t(bits.readBits(1));
    const uint32_t groupsMinus1 = bits.readUE();
    pps->num_slice_groups_minus1 = int32_t(groupsMinus1);
    pps->sliceGroupCount = uint8_t(groupsMinus1 + 1);
    if (groupsMinus1 != 0) skipSliceGroupMap(bits, groupsMinus1);
    bits.readUE();  // num_ref_idx_l0_default_active_minus1
    bits.readUE();  // num_ref_idx_l1_default_active_minus1
    const bool weightedPred = bits.readFlag();
    const uint32_t weightedBipred = bits.readBits(2);
    pps->weightedPrediction = uint8_t(weightedPred || weightedBipred != 0);
    bits.readSE();    // pic_init_qp_minus26
    bits.readSE();    // pic_init_qs_minus26
    bits.readSE();    // chroma_qp_index_offset
    bits.readFlag();  // deblocking_filter_control_present_flag
    bits.readFlag();  // constrained_intra_pred_flag
    pps->redundant_pic_cnt_present_flag = uint8_t(bits.readBits(1));
}

}  // namespace mediasdk
