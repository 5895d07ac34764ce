#include "vp6enc/framepack.h"

#include <cstring>

#include "vp6enc/huffman.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/tokens.h"

namespace vp6enc {

namespace {

// Decoders read the four macroblock-count bytes of a key frame as plain bytes and start the
// boolean decoder after them, so they are stored before the coder starts.
constexpr int kKeyFrameDimensionBytes = 4;

void WriteFilterInfo(CompressorInstance* cpi) {
  BoolCoder* bc = &cpi->bc;
  EncodeBoolOrCost(bc, cpi->filterMode == 2, 128);
  if (cpi->filterMode == 2) {
    const int threshold = cpi->version < 8 ? cpi->varianceThreshold >> 5 : cpi->varianceThreshold;
    AddBitsToBuffer(bc, static_cast<uint32_t>(threshold), 5);
    AddBitsToBuffer(bc, static_cast<uint32_t>(cpi->vectorLengthCode), 3);
  } else {
    EncodeBoolOrCost(bc, cpi->filterMode == 1, 128);
  }
  if (cpi->version >= 8) {
    AddBitsToBuffer(bc, static_cast<uint32_t>(cpi->filterSelection), 4);
  }
  cpi->lastFilterMode = cpi->filterMode;
  cpi->lastVarianceThreshold = cpi->varianceThreshold;
  cpi->lastVectorLengthCode = cpi->vectorLengthCode;
  cpi->lastFilterSelection = cpi->filterSelection;
}

void DisplayedSize(const CompressorInstance* cpi, int* rows, int* cols) {
  *rows = cpi->internalHeight >> 4;
  *cols = cpi->internalWidth >> 4;
  if ((cpi->hScale > 1 || cpi->vScale > 1) && cpi->resampleStep == 0 && !cpi->forcedInternalSize &&
      cpi->hRatio > 0 && cpi->vRatio > 0) {
    *rows = static_cast<int>((static_cast<uint32_t>(cpi->vScale) * cpi->internalHeight / cpi->vRatio) >> 4);
    *cols = static_cast<int>((static_cast<uint32_t>(cpi->hScale) * cpi->internalWidth / cpi->hRatio) >> 4);
  }
  if (*rows > 255) *rows = 255;
  if (*cols > 255) *cols = 255;
}

}  // namespace

void WriteFrameHeader(CompressorInstance* cpi) {
  RawBitWriter* w = &cpi->headerWriter;
  const bool key = cpi->frameType == 0;
  AddRawBitsToBuffer(w, key ? 0 : 1, 1);
  AddRawBitsToBuffer(w, static_cast<uint32_t>(cpi->quantizer->q), 6);
  AddRawBitsToBuffer(w, cpi->twoPartitions ? 1 : 0, 1);
  BoolCoder* bc = &cpi->bc;
  if (key) {
    AddRawBitsToBuffer(w, cpi->version, 5);
    AddRawBitsToBuffer(w, cpi->profile, 2);
    AddRawBitsToBuffer(w, 0, 1);
    AddBitsToBuffer(bc, static_cast<uint32_t>(cpi->scalingMode), 2);
    if (cpi->profile != 0) {
      WriteFilterInfo(cpi);
    }
  } else {
    EncodeBoolOrCost(bc, cpi->goldenRefresh ? 1 : 0, 128);
    if (cpi->profile != 0) {
      EncodeBoolOrCost(bc, cpi->loopFilterMode != 0, 128);
      if (cpi->loopFilterMode != 0) {
        EncodeBoolOrCost(bc, cpi->loopFilterMode == 1, 128);
      }
      if (cpi->version >= 8) {
        const bool changed = cpi->filterMode != cpi->lastFilterMode ||
                             cpi->varianceThreshold != cpi->lastVarianceThreshold ||
                             cpi->vectorLengthCode != cpi->lastVectorLengthCode ||
                             cpi->filterSelection != cpi->lastFilterSelection;
        EncodeBoolOrCost(bc, changed, 128);
        if (changed) {
          WriteFilterInfo(cpi);
        }
      }
    }
  }
  EncodeBoolOrCost(bc, cpi->useHuffman ? 1 : 0, 128);
}

void PackCodedVideo(CompressorInstance* cpi) {
  const bool key = cpi->frameType == 0;
  uint8_t* out = cpi->output;
  const uint32_t capacity = static_cast<uint32_t>(cpi->outputCapacity);
  InitAddRawBitsToBuffer(&cpi->headerWriter, out, capacity);
  const int headerBytes = (key ? 2 : 1) + (cpi->twoPartitions ? 2 : 0);
  int partitionStart = headerBytes;
  if (key) {
    int displayedRows, displayedCols;
    DisplayedSize(cpi, &displayedRows, &displayedCols);
    out[headerBytes + 0] = static_cast<uint8_t>(cpi->mbRows);
    out[headerBytes + 1] = static_cast<uint8_t>(cpi->mbCols);
    out[headerBytes + 2] = static_cast<uint8_t>(displayedRows);
    out[headerBytes + 3] = static_cast<uint8_t>(displayedCols);
    partitionStart += kKeyFrameDimensionBytes;
  }
  VP6_StartEncode(&cpi->bc, out + partitionStart, capacity - partitionStart);
  if (cpi->twoPartitions) {
    if (cpi->useHuffman) {
      InitAddRawBitsToBuffer(&cpi->huffWriter, cpi->partition2, static_cast<uint32_t>(cpi->partition2Capacity));
    } else {
      VP6_StartEncode(&cpi->bc2, cpi->partition2, static_cast<uint32_t>(cpi->partition2Capacity));
    }
  }
  cpi->bc.costMode = 0;
  cpi->bc2.costMode = 0;
  if (cpi->useHuffman) {
    std::memcpy(cpi->stats.dc, cpi->stats.huffDc, sizeof(cpi->stats.dc));
    std::memcpy(cpi->stats.ac, cpi->stats.huffAc, sizeof(cpi->stats.ac));
  }
  WriteFrameHeader(cpi);
  if (!key) {
    UpdateModeProbs(cpi);
    if (cpi->errorResilient) {
      BuildandPackMvTree2(cpi);
    } else {
      BuildandPackMvTree(cpi);
    }
  }
  if (cpi->useHuffman) {
    PackHuffmanCoeffs(cpi);
  } else {
    PackArithmeticCoeffs(cpi);
  }
  VP6_StopEncode(&cpi->bc);
  const uint32_t L1 = cpi->bc.pos + (partitionStart - headerBytes);
  uint64_t size;
  bool overflow = cpi->bc.overflow != 0;
  if (cpi->twoPartitions) {
    const uint32_t offset = L1 + 4;
    uint32_t L2;
    if (cpi->useHuffman) {
      EndAddRawBitsToBuffer(&cpi->huffWriter);
      L2 = cpi->huffWriter.pos;
      overflow |= cpi->huffWriter.overflow != 0;
    } else {
      VP6_StopEncode(&cpi->bc2);
      L2 = cpi->bc2.pos;
      overflow |= cpi->bc2.overflow != 0;
    }
    size = uint64_t{offset} + L2;
    // The partition offset is a 16-bit field.
    overflow |= offset > 0xffff || size > capacity;
    if (!overflow) {
      AddRawBitsToBuffer(&cpi->headerWriter, offset, 16);
      if (!key) {
        out[offset - 1] = 0;  // the byte between the partitions carries no data
      }
      std::memcpy(out + offset, cpi->partition2, L2);
    }
  } else {
    size = uint64_t{L1} + (key ? 2 : 1);
  }
  EndAddRawBitsToBuffer(&cpi->headerWriter);
  if (overflow) {
    // Marked so that frame control delivers nothing and restarts with a key frame.
    cpi->frameBytes = -1;
    cpi->frameBits = 0;
    return;
  }
  cpi->frameBytes = static_cast<int32_t>(size);
  cpi->frameBits = static_cast<uint32_t>(size * 8);
}

}  // namespace vp6enc
