#include "vp6enc/framecontrol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vp6enc/encodedata.h"
#include "vp6enc/modedecision.h"
#include "vp6enc/predict.h"
#include "vp6enc/ratecontrol.h"
#include "vp6enc/resize.h"
#include "vp6enc/tokens.h"
#include "vp6enc/twopass.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

template <typename F>
void ForEach(CompressorInstance* instances, F f) {
  for (int j = 0; j < instances->instanceCount; ++j) f(&instances[j]);
}

bool MoreThanHalf(int votes, int count) { return 2 * votes > count; }

// Key frames take the picture at a new internal size when asked to, else as it is.
void TakeKeyFramePicture(CompressorInstance* instances, bool resize) {
  if (resize || instances->forcedInternalSize) {
    ResizeFrame(instances);
  } else {
    CopyOrResize(instances, true);
  }
}

void SetFilterParameters(CompressorInstance* cpi) {
  if (cpi->profile == 0) {
    cpi->twoPartitions = 1;
    cpi->useHuffman = 1;
    cpi->loopFilterMode = 0;
    cpi->filterMode = 0;
  } else {
    cpi->twoPartitions = 0;
    cpi->useHuffman = 0;
    cpi->loopFilterMode = 2;
    cpi->filterMode = 2;
    if (cpi->version < 8) {
      cpi->varianceThreshold = 64;
      cpi->filterSelection = 16;
    } else {
      cpi->varianceThreshold = 31;
      cpi->filterSelection = cpi->sharpnessAlpha;
    }
    cpi->vectorLengthCode = cpi->width < 480 ? 3 : 4;
  }
  setPredictFilteredBlockFunc(cpi);
}

void SetInterFilterFromMotion(CompressorInstance* cpi) {
  const uint32_t I = cpi->motionIntraSum, E = cpi->motionInterSum;
  const int64_t r = E ? int64_t{10} * I / E : 10;
  int F = cpi->sharpnessAlpha;
  const int V0 = cpi->sharpnessThreshold;
  int V;
  if (r <= 14) {
    V = 31;
  } else if (r <= 19) {
    V = V0 + 16;
  } else if (r <= 39) {
    V = V0 + 8;
  } else if (r <= 59) {
    V = V0 + 4;
  } else if (r <= 79) {
    V = V0 + 2;
  } else if (r <= 99) {
    V = V0 + 1;
    ++F;
  } else {
    V = V0;
    ++F;
  }
  const int q = std::clamp(cpi->goldenCountdown > 0 ? cpi->goldenQ : cpi->quantizer->q, 0, 63);
  F = std::min(F, static_cast<int>(BicubicMaxAlpha[q]));
  V = V < 32 ? std::max(V, static_cast<int>(BicubicMinThresh[q])) : 31;
  cpi->filterSelection = std::clamp(F, 0, 16);
  cpi->varianceThreshold = V;
}

bool WantsSceneChange(const CompressorInstance* cpi) {
  const int64_t M = cpi->macroBlocks;
  const int64_t t = M > 1 ? 100 * cpi->intraLikeCount / std::max<int64_t>(1, 2 * M / 3) : 100 * cpi->intraLikeCount;
  const_cast<CompressorInstance*>(cpi)->similarity = static_cast<int32_t>(100 - t);
  if (!cpi->autoKeyFrameEnabled || cpi->passState > kPass_First) return false;
  if (t <= cpi->autoKeyFrameThreshold || cpi->framesSinceKey <= cpi->minimumDistanceToKeyFrame) return false;
  const int64_t inter = cpi->frameError, intra = cpi->intraError;
  if (!(intra < 2 * inter && intra < inter + 2000 * M)) return false;
  const int64_t prevInter = cpi->previousFrameError, prevIntra = cpi->previousIntraError;
  // A previous score of 0 gives no relative change to measure; any score now counts as a change.
  const bool interChanged = prevInter == 0 ? inter != 0 : std::llabs(inter - prevInter) * 10 > 4 * prevInter;
  const bool intraChanged = prevIntra == 0 ? intra != 0 : std::llabs(intra - prevIntra) * 10 > 4 * prevIntra;
  return interChanged || intraChanged || 5 * intra < 6 * inter;
}

void AfterFrame(CompressorInstance* cpi, int* keyFrame) {
  const int Q = cpi->quantizer->q;
  if (cpi->frameType == 1 && !cpi->goldenRefresh) {
    ++cpi->averagedFrames;
    cpi->averageQSum += cpi->averagedFrames <= 150 ? (Q + cpi->baseQ + 1) / 2 : Q;
    cpi->averageQ = static_cast<int32_t>(cpi->averageQSum / cpi->averagedFrames);
    if (Q < cpi->averageQ) cpi->averageQ = Q + 1;
  }
  ++cpi->framesCoded;
  const bool refreshed = cpi->goldenRefresh != 0;
  if (cpi->passState == kPass_First) Pass1Output(cpi);
  if (refreshed) {
    cpi->goldenCountdown = cpi->goldenPeriod;
    cpi->goldenQ = Q;
    cpi->goldenRefresh = 0;
  }
  if (cpi->goldenCountdown > 0) --cpi->goldenCountdown;
  *keyFrame = cpi->frameType == 0;
  cpi->RecoveryFrame = 0;
  cpi->bitBudgetLeft -= cpi->frameBits;
  cpi->previousFrameError = cpi->frameError;
  cpi->previousIntraError = cpi->intraError;
}

// Hands each packed frame to the caller when it fits; a frame that does not fit is not
// delivered, and the next frame is a key frame so that decoders resynchronise.
void DeliverFrames(CompressorInstance* instances) {
  ForEach(instances, [](CompressorInstance* cpi) {
    if (cpi->frameBits == 0 && cpi->frameBytes == 0) return;  // skipped or dropped
    if (cpi->frameBytes < 0 || !cpi->destination || cpi->frameBytes <= 0 || cpi->frameBytes > cpi->destinationCapacity) {
      cpi->frameBits = 0;
      cpi->frameBytes = 0;
      cpi->keyFrameRequest = 1;
      // An instance without a destination is one the caller asked nothing of.
      cpi->frameUndelivered = cpi->destination != nullptr;
      return;
    }
    std::memcpy(cpi->destination, cpi->output, cpi->frameBytes);
  });
}

}  // namespace

void setOutPutOffset(CompressorInstance* instances, uint8_t* const* outputs, int64_t capacity) {
  if (!instances) return;
  ForEach(instances, [&](CompressorInstance* cpi) {
    cpi->destination = outputs[cpi->index];
    cpi->destinationCapacity = capacity;
  });
}

bool FrameUndelivered(const CompressorInstance* instances) {
  if (!instances) return false;
  for (int j = 0; j < instances->instanceCount; ++j) {
    if (instances[j].frameUndelivered) return true;
  }
  return false;
}

int getFrameLen(const CompressorInstance* instances, int j) {
  if (!instances || j < 0 || j >= instances->instanceCount) return 0;
  return static_cast<int>(instances[j].frameBits / 8);
}

int VPGetSimilarity(const CompressorInstance* instances) { return instances ? instances->similarity : 0; }

int VPGetState(const CompressorInstance*, void* state) { return state ? 0 : 104; }

void UpdateFrame(CompressorInstance* instances) {
  ForEach(instances, [](CompressorInstance* cpi) {
    if (cpi->frameType == 0) std::memcpy(cpi->probs.scanBands, DefaultScanBands, 64);
    if (cpi->framesCoded < 2 || cpi->errorResilient || !cpi->widePicture) {
      std::memcpy(cpi->frameScanBands, DefaultScanBands, 64);
    } else {
      PredictScanOrder(cpi);
      std::memcpy(cpi->frameScanBands, cpi->probs.predictedBands, 64);
    }
    VP6_BuildScanOrder(cpi, cpi->frameScanBands);
  });
  EncodeData(instances);
  ForEach(instances, [](CompressorInstance* cpi) {
    UpdateRateAfterFrame(cpi);
    cpi->totalBytes += cpi->frameBits / 8;
  });
}

void CompressFirstFrame(CompressorInstance* instances) {
  ForEach(instances, [](CompressorInstance* cpi) {
    cpi->epb = 80;
    cpi->interMbs = cpi->newVectorMbs = 0;
    if (!cpi->autoKeyFrameEnabled) cpi->forceKeyFrameEvery = cpi->keyFrameFrequency;
    for (int i = 0; i < 5; ++i) {
      cpi->keyHistorySize[i] = static_cast<uint32_t>(cpi->keyFrameTarget);
      cpi->keyHistoryGap[i] = static_cast<uint32_t>(std::max(0, cpi->forceKeyFrameEvery));
    }
    cpi->framesSinceKey = 1;
    cpi->keyFrameCount = 1;
    cpi->keyFrameByteSum = 0;
  });
  TakeKeyFramePicture(instances, instances->allowResampling && instances->resampleStep != 0);
  ForEach(instances, [](CompressorInstance* cpi) {
    if (!cpi->valid) return;
    cpi->widePicture = cpi->width >= 480;
    cpi->frameType = 0;
    const int64_t T = cpi->targetBitsPerSecond, R = std::max(1, cpi->frameRate);
    const int64_t Kps = int64_t{cpi->keyFrameTarget} * R / std::max(1, cpi->keyFrameFrequency);
    cpi->interFrameBits = T > Kps ? static_cast<int32_t>((T - Kps) / R) : 1;
    cpi->dropRun = cpi->allowedDropRun = 0;
    cpi->frameError = cpi->intraError = PickIntra(cpi);
    cpi->frameTarget = cpi->keyFrameTarget;
    RegulateQ(cpi, cpi->frameTarget);
  });
  UpdateFrame(instances);
}

void CompressKeyFrame(CompressorInstance* instances) {
  ForEach(instances, [](CompressorInstance* cpi) {
    cpi->lowestQ = cpi->baseQ;
    if (cpi->bufferModel && cpi->passState != kPass_Second) {
      const int64_t L = cpi->secondBufferLevel;
      if (L < cpi->resampleDownMark && L <= cpi->keyFrameBufferLevel) {
        cpi->resampleStep = std::min(cpi->resampleStep + 1, 5);
      } else if (L * 10 > cpi->optimalLevel * 11 || (L > cpi->resampleUpMark && L >= cpi->keyFrameBufferLevel)) {
        cpi->resampleStep = std::max(cpi->resampleStep - 1, 0);
      }
    }
  });
  TakeKeyFramePicture(instances, instances->allowResampling &&
                                     instances->resampleStep != instances->previousResampleStep);
  ForEach(instances, [](CompressorInstance* cpi) {
    if (!cpi->valid) return;
    cpi->widePicture = cpi->width >= 480;
    ++cpi->keyFrameCount;
    cpi->dropRun = cpi->allowedDropRun = 0;
    cpi->frameType = 0;
    cpi->frameTarget = cpi->keyFrameTarget;
    cpi->frameError = cpi->intraError = PickIntra(cpi);
    cpi->keyCorrection = 1.0;
    ChooseKeyFrameQuantiser(cpi);
  });
  UpdateFrame(instances);
  ForEach(instances, [](CompressorInstance* cpi) { cpi->previousResampleStep = cpi->resampleStep; });
}

void CompressFrame(CompressorInstance* instances) {
  ForEach(instances, [](CompressorInstance* cpi) { cpi->periodicKey = 0; });
  CopyOrResize(instances, false);
  int dropVotes = 0;
  ForEach(instances, [&](CompressorInstance* cpi) {
    cpi->frameType = 1;
    if (SetInterFrameTarget(cpi)) ++dropVotes;
  });
  const int count = instances->instanceCount;
  if (MoreThanHalf(dropVotes, count)) {
    ForEach(instances, [](CompressorInstance* cpi) {
      CreditDroppedFrame(cpi);
      cpi->frameBits = 0;
      cpi->frameBytes = 0;
    });
    return;
  }
  ForEach(instances, [](CompressorInstance* cpi) { cpi->dropFlag = 0; });
  // An interval of 0 (or less) means no interval key frames.
  if (instances->autoKeyFrameEnabled && instances->forceKeyFrameEvery > 0 &&
      instances->framesSinceKey >= instances->forceKeyFrameEvery) {
    ForEach(instances, [](CompressorInstance* cpi) { cpi->periodicKey = 1; });
    CompressKeyFrame(instances);
    return;
  }
  ForEach(instances, [](CompressorInstance* cpi) {
    ShapeGoldenTarget(cpi);
    if (cpi->quickCompress == 0 || cpi->quickCompress == 3) cpi->rdOn = 1;
    RegulateQ(cpi, std::max<int32_t>(0, cpi->frameTarget - static_cast<int32_t>(cpi->modeBitEstimate / 64)));
  });
  uint32_t inter[1000] = {}, intra[1000] = {};
  PickModes(instances, inter, intra);
  int keyVotes = 0;
  ForEach(instances, [&](CompressorInstance* cpi) {
    cpi->frameError = inter[cpi->index];
    cpi->intraError = intra[cpi->index];
    if (WantsSceneChange(cpi)) ++keyVotes;
  });
  if (MoreThanHalf(keyVotes, count)) {
    CompressKeyFrame(instances);
    return;
  }
  ForEach(instances, [](CompressorInstance* cpi) {
    ++cpi->framesSinceKey;
    const uint32_t* c = cpi->modeCounts;
    const int g = cpi->macroBlocks > 0 ? static_cast<int>(100 * (c[5] + c[6] + c[8] + c[9]) / cpi->macroBlocks) : 0;
    cpi->smoothedGoldenUsage = g + (7 * cpi->smoothedGoldenUsage + 4) / 8;
    RegulateQ(cpi, std::max<int32_t>(0, cpi->frameTarget - static_cast<int32_t>(cpi->modeBitEstimate / 64)));
    cpi->dropRun = 0;
    if (cpi->version >= 8 && cpi->profile != 0) SetInterFilterFromMotion(cpi);
  });
  UpdateFrame(instances);
}

int EncodeFrameYuvM(CompressorInstance* instances, const SourceImage* source, uint8_t*, int* keyFrame) {
  if (!instances || !source) return -1;
  bool usable = true;
  ForEach(instances, [&](CompressorInstance* cpi) { usable = usable && cpi->valid && cpi->quantizer; });
  if (!usable) return -1;
  ForEach(instances, [](CompressorInstance* cpi) { cpi->frameUndelivered = 0; });
  bool skipped = false;
  ForEach(instances, [&](CompressorInstance* cpi) {
    if (cpi->skipCountdown > 0) {
      --cpi->skipCountdown;
      skipped = true;
    }
  });
  if (skipped) {
    ForEach(instances, [](CompressorInstance* cpi) {
      cpi->frameBits = 0;
      cpi->frameBytes = 0;
    });
    return 0;
  }
  bool filterReady = true;
  ForEach(instances, [&](CompressorInstance* cpi) {
    cpi->skipCountdown = cpi->skipLevel;
    cpi->sourceWidth = source->lumaWidth;
    cpi->sourceHeight = source->lumaHeight;
    const int bytes = cpi->width * cpi->height * 3 / 2;
    if (cpi->noiseSensitivity && bytes != cpi->previousPreprocBytes) {
      if (InitPreProc(&cpi->preproc, bytes)) {
        cpi->previousPreprocBytes = bytes;
      } else {
        filterReady = false;
      }
    }
  });
  if (!filterReady) {
    ForEach(instances, [](CompressorInstance* cpi) {
      ReleaseFrameBuffers(cpi);
      cpi->frameBits = 0;
    });
    return 0;
  }
  ForEach(instances, [&](CompressorInstance* cpi) {
    cpi->source = *source;
    cpi->frameBits = 0;
    cpi->frameBytes = 0;
    SetFilterParameters(cpi);
    cpi->motionIntraSum = cpi->motionInterSum = 0;
    cpi->keyFrameBoost = 4;
    if (cpi->passState == kPass_Second) Pass2Control(cpi);
  });
  if (instances->firstFrame) {
    ForEach(instances, [](CompressorInstance* cpi) {
      cpi->goldenRefresh = 1;
      cpi->averageQ = cpi->baseQ;
    });
    CompressFirstFrame(instances);
    ForEach(instances, [](CompressorInstance* cpi) {
      cpi->firstFrame = 0;
      cpi->keyFrameRequest = 0;
    });
  } else if (instances->keyFrameRequest) {
    ForEach(instances, [](CompressorInstance* cpi) { cpi->goldenRefresh = 1; });
    CompressKeyFrame(instances);
    ForEach(instances, [](CompressorInstance* cpi) { cpi->keyFrameRequest = 0; });
  } else {
    CompressFrame(instances);
  }
  DeliverFrames(instances);
  ForEach(instances, [&](CompressorInstance* cpi) { AfterFrame(cpi, keyFrame); });
  return static_cast<int>(instances->frameBits / 8);
}

int EncodeFrameYuv(CompressorInstance* instances, const SourceImage* source, uint8_t* output, int* keyFrame) {
  return EncodeFrameYuvM(instances, source, output, keyFrame);
}

int EncodeFrameYuv2(CompressorInstance* instances, const SourceImage* source, uint8_t* output, int* keyFrame,
                    uint64_t timeStamp) {
  if (instances) {
    ForEach(instances, [&](CompressorInstance* cpi) { UpdateFrameRateFromTimeStamp(cpi, timeStamp); });
  }
  return EncodeFrameYuvM(instances, source, output, keyFrame);
}

int StopEncoder(CompressorInstance** slot) {
  if (!*slot) return 1;
  FinishPasses(*slot);
  DeleteCPInstance(slot);
  return 1;
}

}  // namespace vp6enc
