#pragma once

#include <cstdint>

namespace mediasdk {

// The values of one H.264 PPS the decoders use.
struct H264PictureParameters {
    uint8_t entropyCodingMode = 0;
    uint8_t sliceGroupCount = 0;
    int32_t pic_parameter_set_id = 0;
    int32_t seq_parameter_set_id = 0;
    int32_t entropy_coding_mode_flag = 0;
    int32_t num_slice_groups_minus1 = 0;
    uint8_t bottom_field_pic_order_in_frame_present_flag = 0;
    uint8_t redundant_pic_cnt_present_flag = 0;
    uint8_t weightedPrediction = 0;
};

// Parses a PPS payload (after its one-byte NAL header) into `pps`.
void parseH264PictureParameters(const uint8_t* payload, int32_t length, H264PictureParameters* pps);

}  // namespace mediasdk
