#include "mediasdk/codec/paramsets/HEVCSequenceParameters.h"

#include <algorithm>

#include "mediasdk/codec/paramsets/RBSPBitReader.h"
#include "mediasdk/codec/paramsets/VideoUsability.h"

namespace mediasdk {

namespace {

constexpr uint32_t kMaxCpbCount = 32;
constexpr int32_t kConstraintBitsSkipped = 44;

void readProfile(RBSPBitReader& bits, HEVCProfileTierLevel* p) {
    p->profile_space = uint8_t(bits.readBits(2));
    p->tier_flag = uint8_t(bits.readBits(1));
    p->profile_idc = uint8_t(bits.readBits(5));
    uint32_t flags = 0;
    for (int32_t j = 0; j < 32; ++j) flags |= bits.readBits(1) << j;
    p->profile_compatibility_flags = flags;
    p->progressive_source_flag = uint8_t(bits.readBits(1));
    p->interlaced_source_flag = uint8_t(bits.readBits(1));
    p->non_packed_constraint_flag = uint8_t(bits.readBits(1));
    p->frame_only_constraint_flag = uint8_t(bits.readBits(1));
    bits.skipBits(kConstraintBitsSkipped);
}

void readProfileTierLevel(RBSPBitReader& bits, HEVCSequenceParameters* sps) {
    readProfile(bits, &sps->general);
    sps->general.level_idc = int32_t(bits.readBits(8));
    const int32_t subLayers = sps->sps_max_sub_layers_minus1;
    if (subLayers == 0) return;
    for (int32_t i = 0; i < kHEVCMaxSubLayers; ++i) {
        const uint8_t profilePresent = uint8_t(bits.readBits(1));
        const uint8_t levelPresent = uint8_t(bits.readBits(1));
        if (i < subLayers) {
            sps->sub_layer_profile_present_flag[i] = profilePresent;
            sps->sub_layer_level_present_flag[i] = levelPresent;
        }
    }
    for (int32_t i = 0; i < subLayers; ++i) {
        if (sps->sub_layer_profile_present_flag[i] != 0) readProfile(bits, &sps->subLayers[i]);
        if (sps->sub_layer_level_present_flag[i] != 0) sps->subLayers[i].level_idc = int32_t(bits.readBits(8));
    }
}

void readScalingListData(RBSPBitReader& bits, HEVCSequenceParameters* sps) {
    for (int32_t sizeId = 0; sizeId < 4; ++sizeId) {
        for (int32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!bits.readFlag()) {
                sps->scalingListPredMatrixIdDelta[sizeId][matrixId] = int32_t(bits.readUE());
                continue;
            }
            int64_t next = 8;
            const int32_t count = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                next = int64_t(bits.readSE()) + 8;
                sps->scalingListDC[sizeId][matrixId] = int32_t(next);
            }
            for (int32_t i = 0; i < count; ++i) {
                next = ((next + bits.readSE() + 256) % 256 + 256) % 256;
                sps->scalingList[sizeId][matrixId][i] = uint8_t(next);
            }
        }
    }
}

// Derives the picture lists of a set predicted from `ref`, as H.265 does for inter RPS
// prediction; each list keeps at most the pictures its arrays hold.
void predictPictures(const HEVCShortTermRefPicSet& ref, HEVCShortTermRefPicSet* set) {
    const int64_t deltaRps = (1 - 2 * int64_t(set->delta_rps_sign)) * (int64_t(set->abs_delta_rps_minus1) + 1);
    const int32_t refCount = ref.num_negative_pics + ref.num_positive_pics;
    int32_t n = 0;
    auto addS0 = [&](int64_t poc, uint8_t used) {
        if (n < kHEVCMaxPicturesPerDirection) {
            set->deltaPocS0[n] = poc;
            set->usedS0[n++] = used;
        }
    };
    for (int32_t j = ref.num_positive_pics - 1; j >= 0; --j) {
        const int64_t poc = ref.deltaPocS1[j] + deltaRps;
        if (poc < 0 && set->use_delta_flag[ref.num_negative_pics + j] != 0)
            addS0(poc, set->used_by_curr_pic_flag[ref.num_negative_pics + j]);
    }
    if (deltaRps < 0 && set->use_delta_flag[refCount] != 0) addS0(deltaRps, set->used_by_curr_pic_flag[refCount]);
    for (int32_t j = 0; j < ref.num_negative_pics; ++j) {
        const int64_t poc = ref.deltaPocS0[j] + deltaRps;
        if (poc < 0 && set->use_delta_flag[j] != 0) addS0(poc, set->used_by_curr_pic_flag[j]);
    }
    set->num_negative_pics = n;
    n = 0;
    auto addS1 = [&](int64_t poc, uint8_t used) {
        if (n < kHEVCMaxPicturesPerDirection) {
            set->deltaPocS1[n] = poc;
            set->usedS1[n++] = used;
        }
    };
    for (int32_t j = ref.num_negative_pics - 1; j >= 0; --j) {
        const int64_t poc = ref.deltaPocS0[j] + deltaRps;
        if (poc > 0 && set->use_delta_flag[j] != 0) addS1(poc, set->used_by_curr_pic_flag[j]);
    }
    if (deltaRps > 0 && set->use_delta_flag[refCount] != 0) addS1(deltaRps, set->used_by_curr_pic_flag[refCount]);
    for (int32_t j = 0; j < ref.num_positive_pics; ++j) {
        const int64_t poc = ref.deltaPocS1[j] + deltaRps;
        if (poc > 0 && set->use_delta_flag[ref.num_negative_pics + j] != 0)
            addS1(poc, set->used_by_curr_pic_flag[ref.num_negative_pics + j]);
    }
    set->num_positive_pics = n;
}

// False when the set is beyond what H.265 allows; the SPS is then not read further.
bool readShortTermSet(RBSPBitReader& bits, HEVCSequenceParameters* sps, int32_t index) {
    HEVCShortTermRefPicSet* set = &sps->shortTermSets[index];
    if (index != 0) set->inter_ref_pic_set_prediction_flag = uint8_t(bits.readBits(1));
    if (set->inter_ref_pic_set_prediction_flag != 0) {
        // delta_idx_minus1 is only coded in slice headers (index equal to the set count).
        set->delta_rps_sign = uint8_t(bits.readBits(1));
        set->abs_delta_rps_minus1 = int32_t(bits.readUE());
        const HEVCShortTermRefPicSet& ref = sps->shortTermSets[index - 1];
        const int32_t refCount = ref.num_negative_pics + ref.num_positive_pics;
        for (int32_t j = 0; j <= refCount; ++j) {
            set->used_by_curr_pic_flag[j] = uint8_t(bits.readBits(1));
            set->use_delta_flag[j] = set->used_by_curr_pic_flag[j] != 0 ? 1 : uint8_t(bits.readBits(1));
        }
        predictPictures(ref, set);
        return true;
    }
    const uint32_t negative = bits.readUE();
    const uint32_t positive = bits.readUE();
    if (negative > uint32_t(kHEVCMaxPicturesPerDirection) || positive > uint32_t(kHEVCMaxPicturesPerDirection))
        return false;
    set->num_negative_pics = int32_t(negative);
    set->num_positive_pics = int32_t(positive);
    int64_t poc = 0;
    for (uint32_t i = 0; i < negative; ++i) {
        poc -= int64_t(bits.readUE()) + 1;
        set->deltaPocS0[i] = poc;
        set->usedS0[i] = uint8_t(bits.readBits(1));
    }
    poc = 0;
    for (uint32_t i = 0; i < positive; ++i) {
        poc += int64_t(bits.readUE()) + 1;
        set->deltaPocS1[i] = poc;
        set->usedS1[i] = uint8_t(bits.readBits(1));
    }
    return true;
}

bool skipSubLayerHRD(RBSPBitReader& bits, uint32_t cpbCount, bool subPicture) {
    for (uint32_t k = 0; k < cpbCount; ++k) {
        bits.readUE();
        bits.readUE();
        if (subPicture) {
            bits.readUE();
            bits.readUE();
        }
        bits.readFlag();
    }
    return true;
}

// The HRD block in H.265's order; false when a count is beyond what the standard allows.
bool skipHRDParameters(RBSPBitReader& bits, int32_t maxSubLayersMinus1) {
    const bool nal = bits.readFlag();
    const bool vcl = bits.readFlag();
    bool subPicture = false;
    if (nal || vcl) {
        subPicture = bits.readFlag();
        if (subPicture) bits.skipBits(8 + 5 + 1 + 5);
        bits.skipBits(8);  // bit_rate_scale, cpb_size_scale
        if (subPicture) bits.skipBits(4);
        bits.skipBits(15);  // three delay lengths
    }
    for (int32_t i = 0; i <= maxSubLayersMinus1; ++i) {
        const bool fixedGeneral = bits.readFlag();
        const bool fixedWithinSequence = fixedGeneral || bits.readFlag();
        bool lowDelay = false;
        if (fixedWithinSequence)
            bits.readUE();  // elemental_duration_in_tc_minus1
        else
            lowDelay = bits.readFlag();
        uint32_t cpbCount = 1;
        if (!lowDelay) cpbCount = bits.readUE() + 1;
        if (cpbCount == 0 || cpbCount > kMaxCpbCount) return false;
        if (nal) skipSubLayerHRD(bits, cpbCount, subPicture);
        if (vcl) skipSubLayerHRD(bits, cpbCount, subPicture);
    }
    return true;
}

void readVUI(RBSPBitReader& bits, HEVCSequenceParameters* sps) {
    readVUIPicture(bits, sps);
    bits.skipBits(3);       // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag
    if (bits.readFlag()) {  // default display window
        for (int i = 0; i < 4; ++i) bits.readUE();
    }
    sps->vui_timing_info_present_flag = uint8_t(bits.readBits(1));
    if (sps->vui_timing_info_present_flag != 0) {
        sps->vui_num_units_in_tick = bits.readBits(32);
        sps->vui_time_scale = bits.readBits(32);
        if (bits.readFlag()) bits.readUE();  // vui_num_ticks_poc_diff_one_minus1
        if (bits.readFlag() && !skipHRDParameters(bits, sps->sps_max_sub_layers_minus1)) return;
    }
    if (!bits.readFlag()) return;  // bitstream_restriction_flag
    sps->tiles_fixed_structure_flag = uint8_t(bits.readBits(1));
    sps->motion_vectors_over_pic_boundaries_flag = uint8_t(bits.readBits(1));
    sps->restricted_ref_pic_lists_flag = uint8_t(bits.readBits(1));
    sps->min_spatial_segmentation_idc = int32_t(bits.readUE());
    sps->max_bytes_per_pic_denom = int32_t(bits.readUE());
    sps->max_bits_per_min_cu_denom = int32_t(bits.readUE());
    sps->log2_max_mv_length_horizontal = int32_t(bits.readUE());
    sps->log2_max_mv_length_vertical = int32_t(bits.readUE());
}

void readConformanceWindow(RBSPBitReader& bits, HEVCSequenceParameters* sps) {
    const int64_t widthFactor = sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2 ? 2 : 1;
    const int64_t heightFactor = sps->chroma_format_idc == 1 ? 2 : 1;
    sps->confWinLeft = pictureDimension(int64_t(bits.readUE()) * widthFactor);
    sps->confWinRight = pictureDimension(int64_t(bits.readUE()) * widthFactor);
    sps->confWinTop = pictureDimension(int64_t(bits.readUE()) * heightFactor);
    sps->confWinBottom = pictureDimension(int64_t(bits.readUE()) * heightFactor);
}

}  // namespace

void parseHEVCSequenceParameters(const uint8_t* payload, int32_t length, HEVCSequenceParameters* sps) {
    RBSPBitReader bits(payload, length);
    bits.skipBits(4);  // sps_video_parameter_set_id
    sps->sps_max_sub_layers_minus1 = uint8_t(bits.readBits(3));
    sps->sps_temporal_id_nesting_flag = uint8_t(bits.readBits(1));
    readProfileTierLevel(bits, sps);
    sps->sps_seq_parameter_set_id = int32_t(bits.readUE());
    sps->chroma_format_idc = uint8_t(bits.readUE());
    if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = uint8_t(bits.readBits(1));
    sps->pic_width_in_luma_samples = int32_t(bits.readUE());
    sps->pic_height_in_luma_samples = int32_t(bits.readUE());
    sps->conformance_window_flag = uint8_t(bits.readBits(1));
    if (sps->conformance_window_flag != 0) readConformanceWindow(bits, sps);
    sps->bit_depth_luma_minus8 = int32_t(bits.readUE());
    sps->bit_depth_chroma_minus8 = int32_t(bits.readUE());
    sps->log2_max_pic_order_cnt_lsb_minus4 = int32_t(bits.readUE());
    sps->sps_sub_layer_ordering_info_present_flag = uint8_t(bits.readBits(1));
    const int32_t top = sps->sps_max_sub_layers_minus1;
    for (int32_t i = sps->sps_sub_layer_ordering_info_present_flag != 0 ? 0 : top; i <= top; ++i) {
        sps->sps_max_dec_pic_buffering_minus1[i] = int32_t(bits.readUE());
        sps->sps_max_num_reorder_pics[i] = int32_t(bits.readUE());
        sps->sps_max_latency_increase_plus1[i] = int32_t(bits.readUE());
    }
    sps->log2_min_luma_coding_block_size_minus3 = int32_t(bits.readUE());
    sps->log2_diff_max_min_luma_coding_block_size = int32_t(bits.readUE());
    sps->log2_min_luma_transform_block_size_minus2 = int32_t(bits.readUE());
    sps->log2_diff_max_min_luma_transform_block_size = int32_t(bits.readUE());
    sps->max_transform_hierarchy_depth_inter = int32_t(bits.readUE());
    sps->max_transform_hierarchy_depth_intra = int32_t(bits.readUE());
    sps->scaling_list_enabled_flag = int32_t(bits.readBits(1));
    if (sps->scaling_list_enabled_flag != 0) {
        sps->sps_scaling_list_data_present_flag = uint8_t(bits.readBits(1));
        if (sps->sps_scaling_list_data_present_flag != 0) readScalingListData(bits, sps);
    }
    sps->amp_enabled_flag = int32_t(bits.readBits(1));
    sps->sample_adaptive_offset_enabled_flag = int32_t(bits.readBits(1));
    sps->pcm_enabled_flag = uint8_t(bits.readBits(1));
    if (sps->pcm_enabled_flag != 0) {
        sps->pcm_sample_bit_depth_luma_minus1 = int32_t(bits.readBits(4));
        sps->pcm_sample_bit_depth_chroma_minus1 = int32_t(bits.readBits(4));
        sps->log2_min_pcm_luma_coding_block_size_minus3 = int32_t(bits.readUE());
        sps->log2_diff_max_min_pcm_luma_coding_block_size = int32_t(bits.readUE());
        sps->pcm_loop_filter_disabled_flag = int32_t(bits.readBits(1));
    }
    const uint32_t sets = bits.readUE();
    if (sets > uint32_t(kHEVCMaxShortTermSets)) return;
    sps->num_short_term_ref_pic_sets = int32_t(sets);
    for (int32_t i = 0; i < int32_t(sets); ++i)
        if (!readShortTermSet(bits, sps, i)) return;
    sps->long_term_ref_pics_present_flag = int32_t(bits.readBits(1));
    if (sps->long_term_ref_pics_present_flag != 0) {
        const uint32_t count = bits.readUE();
        if (count > uint32_t(kHEVCMaxLongTermPictures)) return;
        sps->num_long_term_ref_pics_sps = int32_t(count);
        const int64_t lsbBits = int64_t(uint32_t(sps->log2_max_pic_order_cnt_lsb_minus4)) + 4;
        for (uint32_t i = 0; i < count; ++i) {
            sps->lt_ref_pic_poc_lsb_sps[i] = bits.readBits(int32_t(std::min<int64_t>(lsbBits, 32)));
            sps->used_by_curr_pic_lt_sps_flag[i] = uint8_t(bits.readBits(1));
        }
    }
    sps->sps_temporal_mvp_enabled_flag = uint8_t(bits.readBits(1));
    sps->strong_intra_smoothing_enabled_flag = uint8_t(bits.readBits(1));
    sps->displayWidth = sps->pic_width_in_luma_samples;
    sps->displayHeight = sps->pic_height_in_luma_samples;
    sps->sarWidth = 1;
    sps->sarHeight = 1;
    sps->colourMatrixCode = 1;
    sps->vui_parameters_present_flag = uint8_t(bits.readBits(1));
    if (sps->vui_parameters_present_flag != 0) readVUI(bits, sps);
}

}  // namespace mediasdk
