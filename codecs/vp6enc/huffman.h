// Huffman coding of the coefficient tokens (simple profile), with code tables derived from the
// same probabilities the boolean coder uses.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void BoolTreeToHuffCodes(const uint8_t* probabilities, uint32_t weights[12]);
void ZerosBoolTreeToHuffCodes(const uint8_t* probabilities, uint32_t weights[9]);
// Builds codes and lengths for `count` symbols (at most 12) from their weights.
void VP6_BuildHuffTree(const uint32_t* weights, int count, uint32_t* codes, uint8_t* lengths);
void VP6_ConvertEncodeBoolTrees(CompressorInstance* cpi);
void VP6AddHuffmanToken(CompressorInstance* cpi, const Token& token, const HuffTable& table,
                        const HuffTable& runTable, int position);
void PackHuffmanCoeffs(CompressorInstance* cpi);

}  // namespace vp6enc
