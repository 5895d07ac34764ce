// Coefficient tokens, the coefficient probability model and its once-per-frame update.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

struct ValueToken {
  uint8_t type;
  uint16_t extra;
};

// Token of a quantised value -2048..2046.
const ValueToken& DctValueToken(int value);
void FillValueTokens();

// Bit i: zig-zag position i of the 64 coefficients holds a value other than 0.
uint64_t NonzeroMask(const int16_t* coefficients);

// Tokenises one block (64 coefficients in zig-zag order) into the frame's token list; returns the
// IDCT size class. `aboveDc` and `leftDc` are the neighbours' nonzero flags (the DC context).
int TokenizeFrag(CompressorInstance* cpi, const int16_t* coefficients, int plane, int aboveDc, int leftDc);
// Closes the open DC-zero and end-of-block runs at the end of a frame.
void CloseTokenRuns(CompressorInstance* cpi);
void ClearTokenStats(CompressorInstance* cpi);

void VP6AddToken(BoolCoder* bc, const Token& token, const uint8_t* probabilities, const uint8_t* upperProbabilities,
                 const uint8_t* runProbabilities, int position, int skipFirstNode);
void PackArithmeticCoeffs(CompressorInstance* cpi);
void SendCoefficientProbabilityUpdates(CompressorInstance* cpi);
void ConvertDistribution(const uint32_t* counts, uint8_t* probabilities, uint32_t nodeCounts[11][2]);
void UpdateContextProbs(CompressorInstance* cpi);
void UpdateContextProbs2(CompressorInstance* cpi);
void UpdateContextProbs3(CompressorInstance* cpi);
void GetOptimalFrameZrlProbs(CompressorInstance* cpi, uint8_t candidates[2][14], uint32_t nodeCounts[2][14][2]);
void VP6_ConfigureContexts(CompressorInstance* cpi);
void PredictScanOrder(CompressorInstance* cpi);
// Rebuilds the token cost tables and returns the estimated coefficient bits of the last pass.
uint32_t VP6_ShannonCost(CompressorInstance* cpi);
// Savings in whole bits of replacing probability `oldP` by `newP` for the given branch counts.
int32_t UpdateSavings(uint32_t zeros, uint32_t ones, int oldP, int newP);

// Walks the tokens of one block starting at token index `*next`; used by both packers.
template <typename Visit>
void ForEachBlockToken(const CompressorInstance* cpi, int32_t* next, Visit visit) {
  const Token* tokens = cpi->tokens;
  int position = 0;
  while (*next < cpi->tokenCount && position < 64) {
    const Token& t = tokens[(*next)++];
    visit(t, position);
    if (t.type == DCT_EOB_TOKEN) {
      break;
    }
    position += (t.type == ZERO_TOKEN && position > 0) ? t.extra + 1 : 1;
  }
}

}  // namespace vp6enc
