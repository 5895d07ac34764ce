#include "vp6enc/encodedata.h"

#include <algorithm>
#include <cstring>

#include "vp6enc/encoderconfig.h"
#include "vp6enc/framepack.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/ratecontrol.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

// A profile-0 frame whose estimate exceeds this codes its tokens with Huffman tables.
constexpr int64_t kHuffmanAboveBits = 72000;

struct Window {
  int64_t upper;
  int64_t lower;
  int lowest;
  int highest;
  int64_t estimate;
  bool changed;
};

Window FrameWindow(const CompressorInstance* cpi) {
  Window w{};
  const int64_t T = cpi->frameTarget;
  if (cpi->frameType == 0) {
    w.upper = (cpi->bufferModel && cpi->bufferLevel >= cpi->optimalLevel) ? T * 14 / 8 : T * 10 / 8;
    w.lower = 0;
    w.lowest = std::max(cpi->lowestQ, 20);
  } else {
    if (cpi->bufferModel && cpi->passState != kPass_Second) {
      const bool full = cpi->bufferLevel >= cpi->optimalLevel;
      if (cpi->endUsage == kEndUsage_Streaming) {
        w.upper = 2 * std::max<int64_t>(cpi->averageFrameBits, T);
      } else {
        w.upper = std::max(cpi->maxAllowedDatarate, full ? 150 : 125) * T / 100;
      }
      w.lower = full ? (cpi->endUsage == kEndUsage_Streaming ? T / 2 : T * 5 / 8) : T * 3 / 8;
    } else {
      w.upper = T * 14 / 8;
      w.lower = 0;
    }
    w.lowest = cpi->lowestQ;
  }
  w.highest = std::min(cpi->highestQ, 60);
  return w;
}

// Whether the frame's first pass is surely its last: rate control leaves the quantiser alone in
// the time-budgeted class with the buffer model, and that class runs no scan-order pass.
bool SinglePass(const CompressorInstance* cpi) {
  for (int j = 0; j < cpi->instanceCount; ++j) {
    if (cpi[j].valid && !(cpi[j].quickCompress == 2 && cpi[j].bufferModel)) return false;
  }
  return true;
}

// Readies each instance's pass store for a new frame; false for an instance that codes every
// pass completely (store switched off or out of memory).
void StartPassStores(CompressorInstance* cpi, bool usesStore[]) {
  const bool single = SinglePass(cpi);
  for (int j = 0; j < cpi->instanceCount; ++j) {
    CompressorInstance* instance = &cpi[j];
    ResetPassStore(&instance->passStore);
    usesStore[j] = instance->valid && instance->reusePasses && !single &&
                   ReservePassStore(&instance->passStore, instance->macroBlocks);
  }
}

void EncodeAllInstances(CompressorInstance* cpi, const bool usesStore[], const bool scanChanged[]) {
  bool banded[1000] = {};
  bool anyBanded = false;
  for (int j = 0; j < cpi->instanceCount; ++j) {
    CompressorInstance* instance = &cpi[j];
    if (!instance->valid) continue;
    if (!usesStore[j]) {
      ClearTokenStats(instance);
      if (instance->decisionBands > 1 && instance->multiInstanceLoop) {
        ++instance->passStore.passesByKind[static_cast<int>(PassKind::kComplete)];
        banded[j] = anyBanded = true;
      } else {
        EncodeFramePass(instance, PassKind::kComplete);
      }
      continue;
    }
    const PassStore& store = instance->passStore;
    if (store.coefficientsQ == instance->quantizer->q) {
      // The same coefficients again: the tokens and statistics of the kept pass stand unless the
      // scan order changed; the zero counts come from the quantiser and stay as they are.
      if (!scanChanged[j]) continue;
      uint16_t zeroCounts[64];
      std::memcpy(zeroCounts, instance->stats.zeroCounts, sizeof(zeroCounts));
      ClearTokenStats(instance);
      std::memcpy(instance->stats.zeroCounts, zeroCounts, sizeof(zeroCounts));
      EncodeFramePass(instance, PassKind::kRetokenise);
      continue;
    }
    ClearTokenStats(instance);
    EncodeFramePass(instance, store.transformKept ? PassKind::kRequantise : PassKind::kTransform);
  }
  if (anyBanded) EncodeFrameMbsM(cpi, banded);
}

// One rate adjustment; true when the installed quantiser index changed.
bool AdjustQuantiser(CompressorInstance* cpi, Window* w) {
  const int q = cpi->quantizer->q;
  const int64_t upper = std::max<int64_t>(w->upper, 1);
  if (q == cpi->lowestQ && q > cpi->baseQ && w->estimate > upper) {
    int64_t p = (w->estimate - upper) * 100 / upper;
    if (p > 0) {
      cpi->lowestQ = q - 1;
      while (p >= 7 && cpi->lowestQ > cpi->baseQ) {
        p -= 6;
        --cpi->lowestQ;
      }
    }
    w->lowest = cpi->lowestQ;
  }
  const uint32_t estimate = static_cast<uint32_t>(std::min<int64_t>(w->estimate, UINT32_MAX));
  if (w->estimate > w->upper && q > w->lowest) {
    const int m = (w->lowest + q) / 2;
    w->highest = q - 1;
    UpdateBpbCorrectionFactor(cpi, estimate);
    RegulateQ(cpi, static_cast<int32_t>(cpi->frameType == 1 ? cpi->frameTarget : std::min<int64_t>(w->upper, INT32_MAX)));
    if (cpi->quantizer->q < m) {
      ClampAndUpdateQ(cpi, m);
    } else if (cpi->quantizer->q > q - 1) {
      ClampAndUpdateQ(cpi, q - 1);
    }
  } else if (w->estimate < w->lower && q < w->highest) {
    const int floor = std::min(q + 1, 63);
    w->lowest = floor;
    UpdateBpbCorrectionFactor(cpi, estimate);
    RegulateQ(cpi, cpi->frameTarget);
    const int ceiling = (w->highest + q + 1) / 2;
    if (cpi->quantizer->q < floor) {
      ClampAndUpdateQ(cpi, floor);
    } else if (cpi->quantizer->q > ceiling) {
      ClampAndUpdateQ(cpi, ceiling);
    }
  } else {
    return false;
  }
  return cpi->quantizer->q != q;
}

void RotateReferences(CompressorInstance* cpi) {
  YV12_BUFFER_CONFIG* previous = cpi->lastFrame;
  cpi->lastFrame = cpi->newFrame;
  cpi->newFrame = previous;
  On2YV12_ExtendFrameBorders(cpi->lastFrame);
  cpi->goldenUpdated = 0;
  if (cpi->frameType == 0 || cpi->goldenRefresh) {
    On2YV12_CopyFrame(cpi->lastFrame, cpi->goldenFrame);
    cpi->goldenUpdated = 1;
  }
}

}  // namespace

int EncodeData(CompressorInstance* cpi) {
  const int count = cpi->instanceCount;
  Window windows[1000];
  bool usesStore[1000];
  bool scanChanged[1000] = {};
  for (int j = 0; j < count; ++j) {
    windows[j] = FrameWindow(&cpi[j]);
  }
  StartPassStores(cpi, usesStore);
  for (int guard = 0; guard < 64; ++guard) {
    EncodeAllInstances(cpi, usesStore, scanChanged);
    bool anyChanged = false;
    for (int j = 0; j < count; ++j) {
      CompressorInstance* instance = &cpi[j];
      Window& w = windows[j];
      w.changed = false;
      if (!instance->valid) continue;
      // A stream that is not regulated here keeps no estimate, so the Huffman choice sees 0.
      if (instance->quickCompress == 2 && instance->bufferModel) continue;
      w.estimate = VP6_ShannonCost(instance) + instance->modeBitEstimate / 64;
      w.changed = AdjustQuantiser(instance, &w);
      anyChanged |= w.changed;
    }
    if (!anyChanged) break;
  }
  if (cpi->widePicture && !cpi->errorResilient && cpi->quickCompress != 2) {
    for (int j = 0; j < count; ++j) {
      if (!cpi[j].valid) continue;
      PredictScanOrder(&cpi[j]);
      std::memcpy(cpi[j].frameScanBands, cpi[j].probs.predictedBands, 64);
      uint8_t previousOrder[64];
      std::memcpy(previousOrder, cpi[j].scanOrder, sizeof(previousOrder));
      VP6_BuildScanOrder(&cpi[j], cpi[j].frameScanBands);
      scanChanged[j] = std::memcmp(previousOrder, cpi[j].scanOrder, sizeof(previousOrder)) != 0;
    }
    // The Huffman choice below keeps reading the estimates of the last regulated pass.
    EncodeAllInstances(cpi, usesStore, scanChanged);
  }
  for (int j = 0; j < count; ++j) {
    CompressorInstance* instance = &cpi[j];
    if (!instance->valid) continue;
    if (usesStore[j]) ReconstructFrame(instance);
    if (cpi->profile == 0) instance->useHuffman = windows[j].estimate > kHuffmanAboveBits;
    std::memcpy(instance->probs.predictedBands, instance->frameScanBands, 64);
    PackCodedVideo(instance);
    RotateReferences(instance);
    BuildMVCostEstimates(instance);
    BuildModeCostEstimates(instance);
    instance->smoothedPackTime = 0;
  }
  return 0;
}

}  // namespace vp6enc
