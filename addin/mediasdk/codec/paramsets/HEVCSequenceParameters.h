#pragma once

#include <cstdint>

namespace mediasdk {

constexpr int32_t kHEVCMaxSubLayers = 8;
constexpr int32_t kHEVCMaxShortTermSets = 64;
constexpr int32_t kHEVCMaxLongTermPictures = 32;
constexpr int32_t kHEVCMaxPicturesPerDirection = 16;

struct HEVCProfileTierLevel {
    uint8_t profile_space = 0;
    uint8_t tier_flag = 0;
    uint8_t profile_idc = 0;
    uint32_t profile_compatibility_flags = 0;  // flag j in bit j
    uint8_t progressive_source_flag = 0;
    uint8_t interlaced_source_flag = 0;
    uint8_t non_packed_constraint_flag = 0;
    uint8_t frame_only_constraint_flag = 0;
    int32_t level_idc = 0;
};

struct HEVCShortTermRefPicSet {
    uint8_t inter_ref_pic_set_prediction_flag = 0;
    int32_t delta_idx_minus1 = 0;
    uint8_t delta_rps_sign = 0;
    int32_t abs_delta_rps_minus1 = 0;
    uint8_t used_by_curr_pic_flag[2 * kHEVCMaxPicturesPerDirection + 1] = {};
    uint8_t use_delta_flag[2 * kHEVCMaxPicturesPerDirection + 1] = {};
    int32_t num_negative_pics = 0;
    int32_t num_positive_pics = 0;
    int64_t deltaPocS0[kHEVCMaxPicturesPerDirection] = {};
    uint8_t usedS0[kHEVCMaxPicturesPerDirection] = {};
    int64_t deltaPocS1[kHEVCMaxPicturesPerDirection] = {};
    uint8_t usedS1[kHEVCMaxPicturesPerDirection] = {};
};

// The values of one HEVC SPS the decoders, renderers and the configuration record use.
struct HEVCSequenceParameters {
    uint8_t sps_max_sub_layers_minus1 = 0;
    uint8_t sps_temporal_id_nesting_flag = 0;
    HEVCProfileTierLevel general;
    uint8_t sub_layer_profile_present_flag[kHEVCMaxSubLayers] = {};
    uint8_t sub_layer_level_present_flag[kHEVCMaxSubLayers] = {};
    HEVCProfileTierLevel subLayers[kHEVCMaxSubLayers];

    int32_t sps_seq_parameter_set_id = 0;
    uint8_t chroma_format_idc = 0;
    uint8_t separate_colour_plane_flag = 0;
    int32_t pic_width_in_luma_samples = 0;
    int32_t pic_height_in_luma_samples = 0;
    uint8_t conformance_window_flag = 0;
    int32_t bit_depth_luma_minus8 = 0;
    int32_t bit_depth_chroma_minus8 = 0;
    int32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint8_t sps_sub_layer_ordering_info_present_flag = 0;
    int32_t sps_max_dec_pic_buffering_minus1[kHEVCMaxSubLayers] = {};
    int32_t sps_max_num_reorder_pics[kHEVCMaxSubLayers] = {};
    int32_t sps_max_latency_increase_plus1[kHEVCMaxSubLayers] = {};
    int32_t log2_min_luma_coding_block_size_minus3 = 0;
    int32_t log2_diff_max_min_luma_coding_block_size = 0;
    int32_t log2_min_luma_transform_block_size_minus2 = 0;
    int32_t log2_diff_max_min_luma_transform_block_size = 0;
    int32_t max_transform_hierarchy_depth_inter = 0;
    int32_t max_transform_hierarchy_depth_intra = 0;

    int32_t scaling_list_enabled_flag = 0;
    uint8_t sps_scaling_list_data_present_flag = 0;
    int32_t scalingListPredMatrixIdDelta[4][6] = {};
    int32_t scalingListDC[4][6] = {};
    uint8_t scalingList[4][6][64] = {};

    int32_t amp_enabled_flag = 0;
    int32_t sample_adaptive_offset_enabled_flag = 0;
    uint8_t pcm_enabled_flag = 0;
    int32_t pcm_sample_bit_depth_luma_minus1 = 0;
    int32_t pcm_sample_bit_depth_chroma_minus1 = 0;
    int32_t log2_min_pcm_luma_coding_block_size_minus3 = 0;
    int32_t log2_diff_max_min_pcm_luma_coding_block_size = 0;
    int32_t pcm_loop_filter_disabled_flag = 0;

    int32_t num_short_term_ref_pic_sets = 0;
    HEVCShortTermRefPicSet shortTermSets[kHEVCMaxShortTermSets];
    int32_t long_term_ref_pics_present_flag = 0;
    int32_t num_long_term_ref_pics_sps = 0;
    uint32_t lt_ref_pic_poc_lsb_sps[kHEVCMaxLongTermPictures] = {};
    uint8_t used_by_curr_pic_lt_sps_flag[kHEVCMaxLongTermPictures] = {};

    uint8_t sps_temporal_mvp_enabled_flag = 0;
    uint8_t strong_intra_smoothing_enabled_flag = 0;
    uint8_t vui_parameters_present_flag = 0;
    uint8_t video_full_range_flag = 0;
    int32_t colour_primaries = 0;
    int32_t transfer_characteristics = 0;
    int32_t matrix_coefficients = 0;
    uint8_t vui_timing_info_present_flag = 0;
    uint32_t vui_num_units_in_tick = 0;
    uint32_t vui_time_scale = 0;
    uint8_t tiles_fixed_structure_flag = 0;
    uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    uint8_t restricted_ref_pic_lists_flag = 0;
    int32_t min_spatial_segmentation_idc = 0;
    int32_t max_bytes_per_pic_denom = 0;
    int32_t max_bits_per_min_cu_denom = 0;
    int32_t log2_max_mv_length_horizontal = 0;
    int32_t log2_max_mv_length_vertical = 0;

    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int32_t confWinLeft = 0;
    int32_t confWinRight = 0;
    int32_t confWinTop = 0;
    int32_t confWinBottom = 0;
    int32_t sarWidth = 0;  // 1:1 once the parse reaches the VUI
    int32_t sarHeight = 0;
    int32_t colourMatrixCode = 0;
};

// Parses an SPS payload (after its two-byte NAL header) into `sps`, which starts cleared. A parse
// that gives up (more reference picture sets or long-term pictures than H.265 allows) leaves the
// later values 0, the display size included.
void parseHEVCSequenceParameters(const uint8_t* payload, int32_t length, HEVCSequenceParameters* sps);

}  // namespace mediasdk
