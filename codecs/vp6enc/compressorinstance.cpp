#include "vp6enc/compressorinstance.h"

#include <cstring>

#include "vp6enc/dct.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/on2mem.h"
#include "vp6enc/resize.h"
#include "vp6enc/scalers.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

void SetStartValues(CompressorInstance* cpi) {
  cpi->targetBitsPerSecond = 100000;
  cpi->frameRate = 30;
  cpi->baseQ = 32;
  cpi->lowestQ = 8;
  cpi->highestQ = 60;
  cpi->interCorrection = 1.0;
  cpi->keyCorrection = 1.0;
  cpi->goldenCorrection = 2.0;
  cpi->quickCompress = 1;
  cpi->noiseSensitivity = 4;
  cpi->fixedQ = -1;
  cpi->newVectorThreshold = 14;
  cpi->goldenNewVectorThreshold = 8;
  cpi->exhaustiveThreshold = 2500;
  cpi->blockExhaustiveThreshold = 100;
  cpi->blockSearchThreshold = 10000;
  cpi->intraThreshold = 25;
  cpi->clockFactor = ON2_GetProcessorFreq();
  cpi->reusePasses = 1;
  cpi->multiInstanceLoop = 1;
  cpi->speedLevel = 4;
  cpi->goldenPeriod = 8;
  cpi->longestDropRun = 4;
  cpi->lastFrame = &cpi->frames[0];
  cpi->goldenFrame = &cpi->frames[1];
  cpi->newFrame = &cpi->frames[2];
  cpi->dcRunStart[0] = cpi->dcRunStart[1] = -1;
  cpi->eobRunStart[0] = cpi->eobRunStart[1] = -1;
}

// The block work area: six blocks' DCT coefficients, residuals and reconstructed residuals.
constexpr size_t kWorkAreaValues = 6 * 64 * 3;
constexpr size_t kHuffmanAlignment = 8;
constexpr int kReferenceBorder = 48;

template <typename T>
T* AllocArray(size_t count) {
  return static_cast<T*>(on2_memalign(32, sizeof(T) * count));
}

}  // namespace

Quantizer* VP6_CreateQuantizer() {
  auto* qz = static_cast<Quantizer*>(on2_memalign(32, sizeof(Quantizer)));
  if (!qz) {
    return nullptr;
  }
  qz->q = 0;
  qz->builtQ = -1;
  VP6_UpdateQC(qz);
  return qz;
}

void VP6_DeleteQuantizer(Quantizer** quantizer) {
  on2_free(*quantizer);
  *quantizer = nullptr;
}

int VP6_AllocateTmpBuffers(CompressorInstance* cpi) {
  cpi->workArea = AllocArray<int16_t>(kWorkAreaValues);
  return cpi->workArea ? 1 : 0;
}

void VP6_DeleteTmpBuffers(CompressorInstance* cpi) {
  on2_free(cpi->workArea);
  cpi->workArea = nullptr;
}

int VP6_AllocateHuffman(CompressorInstance* cpi) {
  cpi->huffman = static_cast<HuffmanTables*>(on2_memalign(kHuffmanAlignment, sizeof(HuffmanTables)));
  return cpi->huffman ? 0 : -1;
}

void VP6_DeleteHuffman(CompressorInstance* cpi) {
  on2_free(cpi->huffman);
  cpi->huffman = nullptr;
}

CompressorInstance* CreateCPInstance(int streams, int bands) {
  if (streams < 1 || bands < 1 || streams * bands > 1000) {
    return nullptr;
  }
  const int count = streams * bands;
  auto* array = static_cast<CompressorInstance*>(on2_memalign(32, sizeof(CompressorInstance) * count));
  if (!array) {
    return nullptr;
  }
  for (int j = 0; j < count; ++j) {
    CompressorInstance* cpi = &array[j];
    cpi->index = j;
    cpi->instanceCount = count;
    SetStartValues(cpi);
    const bool ok = VP6_AllocateTmpBuffers(cpi) == 1;
    if (!ok || VP6_AllocateHuffman(cpi) != 0) {
      for (int k = 0; k <= j; ++k) {
        VP6_DeleteTmpBuffers(&array[k]);
        VP6_DeleteHuffman(&array[k]);
      }
      on2_free(array);
      return nullptr;
    }
  }
  for (int s = 0; s + 1 < streams; ++s) {
    array[s * bands].nextStream = &array[(s + 1) * bands];
  }
  return array;
}

int VP6_AllocateFragmentInfo(CompressorInstance* cpi) {
  const size_t grid = static_cast<size_t>(cpi->gridRows) * cpi->gridCols;
  cpi->mbModes = AllocArray<uint8_t>(grid);
  cpi->mbVectors = AllocArray<MotionVector>(grid);
  cpi->aboveY = AllocArray<BlockContext>(cpi->blockCols + 8);
  cpi->aboveU = AllocArray<BlockContext>(cpi->mbCols + 8);
  cpi->aboveV = AllocArray<BlockContext>(cpi->mbCols + 8);
  if (!cpi->mbModes || !cpi->mbVectors || !cpi->aboveY || !cpi->aboveU || !cpi->aboveV) {
    VP6_DeleteFragmentInfo(cpi);
    return 0;
  }
  return 1;
}

void VP6_DeleteFragmentInfo(CompressorInstance* cpi) {
  on2_free(cpi->mbModes);
  on2_free(cpi->mbVectors);
  on2_free(cpi->aboveY);
  on2_free(cpi->aboveU);
  on2_free(cpi->aboveV);
  cpi->mbModes = nullptr;
  cpi->mbVectors = nullptr;
  cpi->aboveY = cpi->aboveU = cpi->aboveV = nullptr;
}

int VP6_AllocateFrameInfo(CompressorInstance* cpi) {
  for (auto& frame : cpi->frames) {
    if (On2YV12_AllocFrameBuffer(&frame, cpi->width, cpi->height, kReferenceBorder) != 0) {
      VP6_DeleteFrameInfo(cpi);
      return 0;
    }
  }
  cpi->lastFrame = &cpi->frames[0];
  cpi->goldenFrame = &cpi->frames[1];
  cpi->newFrame = &cpi->frames[2];
  return 1;
}

void VP6_DeleteFrameInfo(CompressorInstance* cpi) {
  for (auto& frame : cpi->frames) {
    On2YV12_DeAllocFrameBuffer(&frame);
  }
}

void VP6_InitMBI(CompressorInstance* cpi) {
  for (int b = 0; b < 6; ++b) {
    BlockInfo* block = &cpi->blocks[b];
    block->dct = cpi->workArea + b * 64;
    block->residual = cpi->workArea + 6 * 64 + b * 64;
    block->reconResidual = cpi->workArea + 12 * 64 + b * 64;
    block->quantized = cpi->quantizedArea[b];
    block->lastDc = cpi->lastDc[b < 4 ? 0 : b - 3];
    block->fractionMask = b < 4 ? 3 : 7;
    block->shift = b < 4 ? 2 : 3;
    block->refStride = b < 4 ? cpi->frames[0].y_stride : cpi->frames[0].uv_stride;
  }
  std::memset(cpi->quantizedArea, 0, sizeof(cpi->quantizedArea));
}

int EAllocateFragmentInfo(CompressorInstance* cpi) {
  const size_t grid = static_cast<size_t>(cpi->gridRows) * cpi->gridCols;
  cpi->mbInfo = AllocArray<MacroBlockInfo>(grid);
  cpi->modeNeighbours = AllocArray<ModeNeighbours>(grid);
  cpi->modeNeighboursKept = 0;
  // At most one token per coefficient and one end of block per block.
  cpi->tokenCapacity = cpi->totalBlocks * 65;
  cpi->tokens = AllocArray<Token>(cpi->tokenCapacity);
  const size_t pixels = static_cast<size_t>(cpi->width) * cpi->height;
  cpi->partition2Capacity = static_cast<int32_t>(pixels * 6 + 65536);
  cpi->partition2 = AllocArray<uint8_t>(cpi->partition2Capacity);
  cpi->outputCapacity = cpi->partition2Capacity;
  cpi->output = AllocArray<uint8_t>(cpi->outputCapacity);
  if (!cpi->mbInfo || !cpi->modeNeighbours || !cpi->tokens || !cpi->partition2 || !cpi->output) {
    EDeleteFragmentInfo(cpi);
    return 0;
  }
  return 1;
}

void EDeleteFragmentInfo(CompressorInstance* cpi) {
  on2_free(cpi->mbInfo);
  on2_free(cpi->modeNeighbours);
  on2_free(cpi->tokens);
  on2_free(cpi->partition2);
  on2_free(cpi->output);
  cpi->mbInfo = nullptr;
  cpi->modeNeighbours = nullptr;
  cpi->modeNeighboursKept = 0;
  cpi->tokens = nullptr;
  cpi->partition2 = nullptr;
  cpi->output = nullptr;
  cpi->tokenCapacity = 0;
}

int EAllocateFrameInfo(CompressorInstance* cpi) {
  const size_t bordered =
      static_cast<size_t>(cpi->height + 2 * kReferenceBorder) * (cpi->width + 2 * kReferenceBorder) * 3 / 2;
  cpi->sourceBuffer = AllocArray<uint8_t>(bordered);
  cpi->secondSourceBuffer = AllocArray<uint8_t>(bordered);
  if (!cpi->sourceBuffer || !cpi->secondSourceBuffer) {
    EDeleteFrameInfo(cpi);
    return 0;
  }
  return 1;
}

void EDeleteFrameInfo(CompressorInstance* cpi) {
  on2_free(cpi->sourceBuffer);
  on2_free(cpi->secondSourceBuffer);
  cpi->sourceBuffer = nullptr;
  cpi->secondSourceBuffer = nullptr;
}

void ReleaseFrameBuffers(CompressorInstance* cpi) {
  VP6_DeleteFrameInfo(cpi);
  VP6_DeleteFragmentInfo(cpi);
  EDeleteFragmentInfo(cpi);
  EDeleteFrameInfo(cpi);
  ReleasePassStore(&cpi->passStore);
  cpi->valid = 0;
}

void DeleteCPInstance(CompressorInstance** slot) {
  CompressorInstance* array = *slot;
  if (!array) {
    return;
  }
  const int count = array[0].instanceCount;
  for (int j = 0; j < count; ++j) {
    CompressorInstance* cpi = &array[j];
    ReleaseFrameBuffers(cpi);
    DeletePreProc(&cpi->preproc);
    VP6_DeleteQuantizer(&cpi->quantizer);
    VP6_DeleteTmpBuffers(cpi);
    VP6_DeleteHuffman(cpi);
  }
  on2_free(array);
  *slot = nullptr;
}

int VP6_InitFrameDetails(CompressorInstance* cpi, int width, int height) {
  ReleaseFrameBuffers(cpi);
  width = (width + 15) & ~15;
  height = (height + 15) & ~15;
  // Macroblock counts travel as 8-bit fields of the key-frame header.
  if (width <= 0 || height <= 0 || width > 255 * 16 || height > 255 * 16) {
    return -1;
  }
  cpi->width = width;
  cpi->height = height;
  cpi->mbCols = width / 16;
  cpi->mbRows = height / 16;
  cpi->gridCols = cpi->mbCols + 6;
  cpi->gridRows = cpi->mbRows + 6;
  cpi->blockCols = width / 8;
  cpi->blockRows = height / 8;
  cpi->lumaBlocks = cpi->blockCols * cpi->blockRows;
  cpi->totalBlocks = cpi->lumaBlocks * 3 / 2;
  cpi->macroBlocks = cpi->lumaBlocks / 4;
  for (int i = 0; i < 12; ++i) {
    cpi->nearOffsets[i] = NearMacroBlocks[i][0] * cpi->gridCols + NearMacroBlocks[i][1];
  }
  if (VP6_AllocateFragmentInfo(cpi) == 0) {
    return -1;
  }
  if (VP6_AllocateFrameInfo(cpi) == 0) {
    VP6_DeleteFragmentInfo(cpi);
    return -1;
  }
  VP6_InitMBI(cpi);
  return 0;
}

void VP6_BuildScanOrder(CompressorInstance* cpi, const uint8_t* bands) {
  int k = 1;
  cpi->scanOrder[0] = 0;
  for (int band = 0; band < 16; ++band) {
    for (int pos = 1; pos < 64; ++pos) {
      if (bands[pos] == band) {
        cpi->scanOrder[k++] = static_cast<uint8_t>(pos);
      }
    }
  }
  // A malformed band table still yields a full order: missing positions go last.
  for (int pos = 1; pos < 64 && k < 64; ++pos) {
    bool present = false;
    for (int i = 1; i < k; ++i) present |= cpi->scanOrder[i] == pos;
    if (!present) cpi->scanOrder[k++] = static_cast<uint8_t>(pos);
  }
  int largest = 0;
  for (int i = 0; i < 64; ++i) {
    cpi->scanPosition[cpi->scanOrder[i]] = static_cast<uint8_t>(i);
    if (cpi->scanOrder[i] > largest) largest = cpi->scanOrder[i];
    cpi->scanEndLimit[i] = static_cast<uint8_t>(largest + (cpi->version > 6 ? 1 : 0));
  }
}

void VP6_ResetAboveContext(CompressorInstance* cpi) {
  const BlockContext none{0, kNoReferenceKind, 0};
  for (int i = 0; i < cpi->blockCols + 8; ++i) cpi->aboveY[i] = none;
  for (int i = 0; i < cpi->mbCols + 8; ++i) {
    cpi->aboveU[i] = none;
    cpi->aboveV[i] = none;
  }
  std::memset(cpi->lastDc, 0, sizeof(cpi->lastDc));
  cpi->lastDc[1][0] = 128;
  cpi->lastDc[2][0] = 128;
}

void VP6_ResetLeftContext(CompressorInstance* cpi) {
  for (auto& left : cpi->left) left = BlockContext{0, kNoReferenceKind, 0};
}

int32_t ON2_GetProcessorFreq() { return 1; }

void VP6C_VPInitLibrary() {
  ScaleMachineSpecificConfig();
  VP6C_MachineSpecificConfig();
  PreProc_MachineSpecificConfig();
}

void VP6C_VPDeInitLibrary() {}

void VPEInitLibrary() {
  VP6C_VPInitLibrary();
  CMachineSpecificConfig(DetectCpuFeatures());
  FillValueTokens();
  InitCCLib();
}

void VPEDeInitLibrary() { VP6C_VPDeInitLibrary(); }

}  // namespace vp6enc
