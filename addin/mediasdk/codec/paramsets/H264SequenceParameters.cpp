#include "mediasdk/codec/paramsets/H264SequenceParameters.h"

#include "mediasdk/codec/paramsets/RBSPBitReader.h"
#include "mediasdk/codec/paramsets/VideoUsability.h"

namespace mediasdk {

namespace {

constexpr uint32_t kMaxCpbCount = 32;
constexpr int32_t kMaxPocCycle = 255;

void skipScalingList(RBSPBitReader& bits, int32_t size) {
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (int32_t j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const int64_t delta = bits.readSE();
            nextScale = int32_t(((lastScale + delta) % 256 + 256) % 256);
        }
        if (nextScale != 0) lastScale = nextScale;
    }
}

// False when the block is beyond what the standard allows (the SPS is then not read further).
bool skipHRDParameters(RBSPBitReader& bits) {
    const uint32_t cpbCount = bits.readUE() + 1;
    if (cpbCount == 0 || cpbCount > kMaxCpbCount) return false;
    bits.skipBits(8);  // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < cpbCount; ++i) {
        bits.readUE();
        bits.readUE();
        bits.readFlag();
    }
    bits.skipBits(20);  // four delay and offset lengths
    return true;
}

void readVUI(RBSPBitReader& bits, H264SequenceParameters* sps) {
    readVUIPicture(bits, sps);
    sps->timing_info_present_flag = uint8_t(bits.readBits(1));
    if (sps->timing_info_present_flag != 0) {
        sps->num_units_in_tick = bits.readBits(32);
        sps->time_scale = bits.readBits(32);
        bits.readFlag();  // fixed_frame_rate_flag
    }
    const bool nalHRD = bits.readFlag();
    if (nalHRD && !skipHRDParameters(bits)) return;
    const bool vclHRD = bits.readFlag();
    if (vclHRD && !skipHRDParameters(bits)) return;
    if (nalHRD || vclHRD) bits.readFlag();  // low_delay_hrd_flag
    bits.readFlag();                        // pic_struct_present_flag
    if (bits.readFlag()) {
        bits.readFlag();  // motion_vectors_over_pic_boundaries_flag
        for (int i = 0; i < 6; ++i) bits.readUE();
    }
}

void deriveSizes(H264SequenceParameters* sps) {
    const int64_t width = (int64_t(uint32_t(sps->pic_width_in_mbs_minus1)) + 1) * 16;
    const int64_t height =
        (int64_t(uint32_t(sps->pic_height_in_map_units_minus1)) + 1) * 16 * (2 - sps->frame_mbs_only_flag);
    sps->codedWidth = pictureDimension(width);
    sps->codedHeight = pictureDimension(height);
}

void readCropping(RBSPBitReader& bits, H264SequenceParameters* sps) {
    int64_t left = bits.readUE();
    int64_t right = bits.readUE();
    int64_t top = bits.readUE();
    int64_t bottom = bits.readUE();
    if (sps->chroma_format_idc < 3) {
        left *= 2;
        right *= 2;
    }
    const int32_t shift = (sps->frame_mbs_only_flag == 0 ? 1 : 0) + (sps->chroma_format_idc < 2 ? 1 : 0);
    top <<= shift;
    bottom <<= shift;
    if (left >= sps->codedWidth || right >= sps->codedWidth || left + right >= sps->codedWidth) left = right = 0;
    if (top >= sps->codedHeight || bottom >= sps->codedHeight || top + bottom >= sps->codedHeight) top = bottom = 0;
    sps->cropLeft = int32_t(left);
    sps->cropRight = int32_t(right);
    sps->cropTop = int32_t(top);
    sps->cropBottom = int32_t(bottom);
}

bool hasChromaBlock(uint8_t profile) { return profile != 66 && profile != 77 && profile != 88; }

}  // namespace

void parseH264SequenceParameters(const uint8_t* payload, int32_t length, H264SequenceParameters* sps) {
    RBSPBitReader bits(payload, length);
    sps->profile_idc = uint8_t(bits.readBits(8));
    bits.skipBits(3);  // constraint_set0..2_flag
    sps->constraintBits = int32_t(bits.readBits(5));
    sps->level_idc = uint8_t(bits.readBits(8));
    sps->seq_parameter_set_id = int32_t(bits.readUE());
    if (hasChromaBlock(sps->profile_idc)) {
        sps->chroma_format_idc = uint8_t(bits.readUE());
        if (sps->chroma_format_idc == 3) bits.readFlag();  // separate_colour_plane_flag
        sps->bit_depth_luma_minus8 = int32_t(bits.readUE());
        sps->bit_depth_chroma_minus8 = int32_t(bits.readUE());
        sps->qpprime_y_zero_transform_bypass_flag = uint8_t(bits.readBits(1));
        sps->seq_scaling_matrix_present_flag = uint8_t(bits.readBits(1));
        if (sps->seq_scaling_matrix_present_flag != 0) {
            const int32_t lists = sps->chroma_format_idc == 3 ? 12 : 8;
            for (int32_t i = 0; i < lists; ++i)
                if (bits.readFlag()) skipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    if (sps->profile_idc == 83 || sps->profile_idc == 86) return;
    sps->log2_max_frame_num_minus4 = int32_t(bits.readUE());
    sps->pic_order_cnt_type = int32_t(bits.readUE());
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = int32_t(bits.readUE());
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = uint8_t(bits.readBits(1));
        sps->offset_for_non_ref_pic = bits.readSE();
        sps->offset_for_top_to_bottom_field = bits.readSE();
        const uint32_t cycle = bits.readUE();
        sps->num_ref_frames_in_pic_order_cnt_cycle = cycle > uint32_t(kMaxPocCycle) ? kMaxPocCycle : int32_t(cycle);
        for (int32_t i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; ++i)
            sps->offset_for_ref_frame[i] = bits.readSE();
    }
    sps->max_num_ref_frames = int32_t(bits.readUE());
    bits.readFlag();  // gaps_in_frame_num_value_allowed_flag
    sps->pic_width_in_mbs_minus1 = int32_t(bits.readUE());
    sps->pic_height_in_map_units_minus1 = int32_t(bits.readUE());
    sps->frame_mbs_only_flag = uint8_t(bits.readBits(1));
    if (sps->frame_mbs_only_flag == 0) bits.readFlag();  // mb_adaptive_frame_field_flag
    bits.readFlag();                                     // direct_8x8_inference_flag
    deriveSizes(sps);
    sps->frame_cropping_flag = uint8_t(bits.readBits(1));
    if (sps->frame_cropping_flag != 0) readCropping(bits, sps);
    sps->vui_parameters_present_flag = uint8_t(bits.readBits(1));
    if (sps->vui_parameters_present_flag != 0) readVUI(bits, sps);
}

}  // namespace mediasdk
