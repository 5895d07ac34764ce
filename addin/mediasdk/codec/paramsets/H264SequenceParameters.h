#pragma once

#include <cstdint>

namespace mediasdk {

// The values of one H.264 SPS the decoders and renderers use.
struct H264SequenceParameters {
    uint8_t profile_idc = 0;
    int32_t constraintBits = 0;  // constraint_set3..5_flag and the two reserved bits
    uint8_t level_idc = 0;
    int32_t seq_parameter_set_id = 0;
    uint8_t chroma_format_idc = 1;
    int32_t bit_depth_luma_minus8 = 0;
    int32_t bit_depth_chroma_minus8 = 0;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    uint8_t seq_scaling_matrix_present_flag = 0;
    int32_t log2_max_frame_num_minus4 = 0;
    int32_t max_num_ref_frames = 0;
    int32_t pic_width_in_mbs_minus1 = 0;
    int32_t pic_height_in_map_units_minus1 = 0;
    uint8_t frame_mbs_only_flag = 0;
    uint8_t video_full_range_flag = 0;
    int32_t colour_primaries = 1;
    int32_t transfer_characteristics = 1;
    int32_t matrix_coefficients = 1;
    int32_t pic_order_cnt_type = 0;
    int32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint8_t delta_pic_order_always_zero_flag = 0;
    int32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_ref_frame[255] = {};
    uint8_t frame_cropping_flag = 0;
    uint8_t vui_parameters_present_flag = 0;
    uint8_t timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    int32_t codedWidth = 0;
    int32_t codedHeight = 0;
    int32_t cropLeft = 0;
    int32_t cropRight = 0;
    int32_t cropTop = 0;
    int32_t cropBottom = 0;
    int32_t sarWidth = 1;
    int32_t sarHeight = 1;
    int32_t colourMatrixCode = 0;
};

// Parses an SPS payload (after its one-byte NAL header) into `sps`, which starts from its
// defaults; values a short or malformed SPS does not reach keep them.
void parseH264SequenceParameters(const uint8_t* payload, int32_t length, H264SequenceParameters* sps);

}  // namespace mediasdk
