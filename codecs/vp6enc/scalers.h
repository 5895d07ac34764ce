// The line and band scalers of the frame scaler: a line scaler turns one row of groups of inputs
// into groups of outputs; a band scaler does the same down the columns of a band of rows (the
// band's rows `sourcePitch` apart, its outputs `destPitch` apart). Every weighted sum is
// (a x wa + b x wb + 128) >> 8. They are reached through a process-wide table so that
// processor-specific versions could replace the plain ones; the plain ones are installed.
#pragma once

#include <cstdint>

namespace vp6enc {

using LineScaler = void (*)(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
using BandScaler = void (*)(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                            uint32_t destWidth);

// Reducing: 5 -> 4, 5 -> 3, 2 -> 1. `sourceWidth` counts whole groups' inputs.
void HorizontalLine_5_4_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void HorizontalLine_5_3_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void HorizontalLine_2_1_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void VerticalBand_5_4_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void VerticalBand_5_3_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void VerticalBand_2_1_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
// Filtered 2 -> 1: the line above the band is read at source - sourcePitch.
void VerticalBand_2_1_Scale_i_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                                uint32_t destWidth);

// Enlarging: 4 -> 5, 3 -> 5, 2 -> 3, 1 -> 2. A line scaler's last group, and the last band, have
// no first input of a next group: its last output repeats the group's last input.
void HorizontalLine_4_5_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void HorizontalLine_3_5_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void HorizontalLine_2_3_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
void HorizontalLine_1_2_Scale_C(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth);
// These read the first line of the next band at source + group size x sourcePitch.
void VerticalBand_4_5_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void VerticalBand_3_5_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void VerticalBand_2_3_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void VerticalBand_1_2_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                              uint32_t destWidth);
void LastVerticalBand_4_5_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                                  uint32_t destWidth);
void LastVerticalBand_3_5_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                                  uint32_t destWidth);
void LastVerticalBand_2_3_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                                  uint32_t destWidth);
void LastVerticalBand_1_2_Scale_C(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch,
                                  uint32_t destWidth);

struct ScalerTable {
  LineScaler horizontalLine_5_4, horizontalLine_5_3, horizontalLine_2_1;
  LineScaler horizontalLine_4_5, horizontalLine_3_5, horizontalLine_2_3, horizontalLine_1_2;
  BandScaler verticalBand_5_4, verticalBand_5_3, verticalBand_2_1, verticalBand_2_1_i;
  BandScaler verticalBand_4_5, verticalBand_3_5, verticalBand_2_3, verticalBand_1_2;
  BandScaler lastVerticalBand_4_5, lastVerticalBand_3_5, lastVerticalBand_2_3, lastVerticalBand_1_2;
};

// The installed scalers; all null before the first ScaleMachineSpecificConfig (at library start,
// from VP6C_VPInitLibrary).
extern ScalerTable Scalers;
// Fills the table with the plain scalers.
void registerGenericScalers();
// Installs the scalers for this processor: the plain ones. Safe to call again.
void ScaleMachineSpecificConfig();

}  // namespace vp6enc
