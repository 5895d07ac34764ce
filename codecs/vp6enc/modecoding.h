// Macroblock mode and motion-vector coding, their probability models and cost tables.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

// Packed `MacroBlockInfo` fields.
int MbMode(const MacroBlockInfo& info);
MotionVector MbVector(const MacroBlockInfo& info);
int MbBlockMode(const MacroBlockInfo& info, int block);
MotionVector MbBlockVector(const MacroBlockInfo& info, int block);
void SetMBMotionVectorsAndMode(CompressorInstance* cpi, int mbIndex, int mode, MotionVector vector);
void SetFragMotionVectorAndMode(CompressorInstance* cpi, int mbIndex, int block, MotionVector vector, int blockMode);

// Resets the mode and vector models and the mode map, as every key frame does.
void ResetModeModels(CompressorInstance* cpi);
void PrepareModeCoding(CompressorInstance* cpi);

void VP6_FindNearestandNextNearest(CompressorInstance* cpi, int row, int col, int kind, NearVectors* out);
// Both references' candidates in one walk over the neighbours.
void FindNearVectors(CompressorInstance* cpi, int row, int col, NearVectors* out);
// The same, kept for the macroblock's mode coding; the mode decision's search.
void FindAndKeepNearVectors(CompressorInstance* cpi, int row, int col, NearVectors* out);
MotionVector PredictionVector(const NearVectors& nv, int kind);
// A branch of the mode tree: another node, or a mode.
struct CodingMode {
  uint8_t isMode;
  uint8_t value;
};
// The mode tree: each node's 0 and 1 branches.
extern const CodingMode ModeCodeArray[9][2];

void encodeMode(CompressorInstance* cpi, BoolCoder* bc, int lastMode, int mode, int context);
// The cost (1/256 bit) encodeMode would spend.
uint32_t encodeModeTest(CompressorInstance* cpi, int lastMode, int mode, int context);
void encodeMotionVectorComponent(const CompressorInstance* cpi, BoolCoder* bc, int component, int value,
                                 int prediction);
void encodeModeAndMotionVector(CompressorInstance* cpi, int row, int col);

void UpdateModeProbs(CompressorInstance* cpi);
void encodeModeDiff(BoolCoder* bc, int delta);
int estimateModeDiffCost(int delta);
void VP6_BuildModeTree(CompressorInstance* cpi);

void CalculateMvNodeProbabilities(CompressorInstance* cpi);
void BuildandPackMvTree(CompressorInstance* cpi);
void BuildandPackMvTree2(CompressorInstance* cpi);

uint32_t modeCost(CompressorInstance* cpi, int row, int col, int mode);
void BuildModeCostEstimates(CompressorInstance* cpi);
void BuildMVCostEstimates(CompressorInstance* cpi);
// Bits (1/64) of a vector difference per component.
inline uint32_t VectorCost(const CompressorInstance* cpi, int component, int difference) {
  if (difference < -255) difference = -255;
  if (difference > 255) difference = 255;
  return cpi->mvCost[component][difference + 255];
}

}  // namespace vp6enc
