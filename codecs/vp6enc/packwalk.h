// The macroblock walk shared by the boolean and Huffman coefficient packers.
#pragma once

#include "vp6enc/modecoding.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

// `withCoder(use)` calls `use(coder)` once per macroblock, after its mode is coded, with what
// `visit(coder, token, position, plane, context, previousZero)` writes the block tokens through.
template <typename WithCoder, typename Visit>
void PackMacroblocks(CompressorInstance* cpi, WithCoder withCoder, Visit visit) {
  int32_t next = 0;
  PrepareModeCoding(cpi);
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      if (cpi->frameType == 1) {
        encodeModeAndMotionVector(cpi, row, col);
      }
      withCoder([&](auto& coder) {
        for (int b = 0; b < 6; ++b) {
          const int plane = b < 4 ? 0 : 1;
          int context = 0;
          bool previousZero = false;
          ForEachBlockToken(cpi, &next, [&](const Token& t, int position) {
            visit(coder, t, position, plane, context, previousZero);
            previousZero = t.type == ZERO_TOKEN;
            context = VP6_PrevTokenIndex[t.type];
          });
        }
      });
    }
  }
}

}  // namespace vp6enc
