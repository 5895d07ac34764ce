#include "vp6enc/ratecontrol.h"

#include <algorithm>

#include "vp6enc/dct.h"
#include "vp6enc/encoderconfig.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

int64_t BitsSoFar(const CompressorInstance* cpi) {
  const int64_t bits = static_cast<int64_t>(cpi->totalBytes) * 8;
  return bits > 0 ? bits : 1;
}

void RestartGoldenState(CompressorInstance* cpi) {
  const bool second = cpi->passState == kPass_Second;
  cpi->goldenPeriod = cpi->goldenCountdown = second ? 4 : 8;
  cpi->meanVectorLength = second ? 12 : 6;
  cpi->motionMeasure = 12;
  cpi->goldenBoost = 0;
}

int64_t ShrinkForGolden(int64_t target, int P, int G) {
  const int64_t denominator = 100LL * P + G;
  return denominator > 0 ? target * 100 * P / denominator : target;
}

}  // namespace

double GetEstimatedBpb(const CompressorInstance* cpi, int q) {
  const double E = cpi->frameError;
  const double N = cpi->totalBlocks > 0 ? cpi->totalBlocks : 1;
  if (cpi->frameType == 0) {
    return (E * IntraBpBEquations[q][0] + IntraBpBEquations[q][1]) / N * cpi->keyCorrection;
  }
  double estimate = (E * InterBpBEquations[q][0] + InterBpBEquations[q][1]) / N * cpi->interCorrection;
  if (cpi->goldenRefresh) estimate *= cpi->goldenCorrection;
  return estimate;
}

void UpdateBpbCorrectionFactor(CompressorInstance* cpi, uint32_t bits) {
  double* factor = cpi->frameType == 0 ? &cpi->keyCorrection
                                       : (cpi->goldenRefresh ? &cpi->goldenCorrection : &cpi->interCorrection);
  if (cpi->frameTarget <= 0) return;
  const uint32_t p = static_cast<uint32_t>(uint64_t{bits} * 100 / static_cast<uint32_t>(cpi->frameTarget));
  const int q = cpi->quantizer->q;
  if (p >= 102 && q > cpi->lowestQ) {
    *factor = std::min(10.0, *factor * std::min<uint32_t>(125, 100 + (p - 100) / 4) / 100);
  } else if (p <= 98 && q < cpi->highestQ) {
    *factor = std::max(0.1, *factor * std::max<int32_t>(80, 100 - static_cast<int32_t>(100 - p) / 4) / 100);
  }
}

void RegulateQ(CompressorInstance* cpi, int32_t target) {
  const double t = static_cast<double>(target) / (cpi->totalBlocks > 0 ? cpi->totalBlocks : 1);
  double shortfall = 10000;
  int q = 0;
  bool exceeded = false;
  double excess = 0;
  for (; q < 64; ++q) {
    const double estimate = GetEstimatedBpb(cpi, q);
    if (estimate > t) {
      exceeded = true;
      excess = estimate - t;
      break;
    }
    shortfall = t - estimate;
  }
  if (!exceeded) {
    q = 63;
  } else if (shortfall < excess) {
    q = std::max(0, q - 1);
  }
  ClampAndUpdateQ(cpi, q);
}

void MotionStatistics(CompressorInstance* cpi, int* mean, int* varX, int* varY, int* motion) {
  const int64_t* m = cpi->vectorMoments;
  const int64_t v = m[0];
  if (v == 0) {
    *mean = *varX = *varY = *motion = 0;
    return;
  }
  *mean = static_cast<int>(std::max(m[1], m[2]) / v);
  *varX = static_cast<int>((v * m[5] - m[3] * m[3]) / (v * v));
  *varY = static_cast<int>((v * m[6] - m[4] * m[4]) / (v * v));
  *motion = std::min(31, *mean + *varX / 4 + *varY / 4);
}

void ClampAndUpdateQ(CompressorInstance* cpi, int q) {
  if (q > cpi->highestQ) {
    q = cpi->highestQ;
  } else {
    q = std::max(q, cpi->lowestQ);
  }
  int Q = q;
  if (cpi->frameType == 1) {
    if (cpi->fixedQ >= 0) {
      const int f = std::min(cpi->fixedQ, 63);
      Q = f;
      if (!cpi->noAutoGolden && cpi->goldenCountdown <= 0) {
        const uint32_t* c = cpi->modeCounts;
        uint64_t n = 0;
        for (int k = 0; k < 10; ++k) n += c[k];
        int64_t a = 0, b = 0;
        if (n > 0) {
          const int64_t moving = static_cast<int64_t>(n) - c[1] - c[2] - c[7];
          a = 100 * moving / static_cast<int64_t>(n);
          b = 100 * (moving - c[0]) / static_cast<int64_t>(n);
        }
        int mean, vx, vy, motion;
        MotionStatistics(cpi, &mean, &vx, &vy, &motion);
        cpi->meanVectorLength = mean;
        cpi->motionMeasure = motion;
        if (a >= 51 && b >= 26 && std::max(vx, vy) <= 36 && mean <= 16) {
          Q = f + GfFixedQKfBoostTable[f];
          cpi->goldenRefresh = 1;
        }
      }
    }
  } else {
    if (cpi->fixedQ < 0) {
      if (cpi->passState != kPass_Second) Q = std::clamp(q, 20, 60);
    } else {
      const int f = std::min(cpi->fixedQ, 63);
      int boost = FixedQKfBoostTable[f];
      if (cpi->forceKeyFrameEvery > 0 && cpi->framesSinceKey >= cpi->forceKeyFrameEvery) boost >>= 1;
      Q = (f + boost) & 0xff;
    }
    RestartGoldenState(cpi);
  }
  cpi->quantizer->q = std::clamp(Q, 0, 63);
  VP6_UpdateQC(cpi->quantizer);
}

void AdjustKeyFrameContext(CompressorInstance* cpi) {
  const uint32_t Z = cpi->frameBits;
  const int64_t K = std::max(1, cpi->keyFrameCount);
  const int64_t F = cpi->framesCoded;
  int64_t sizeSum = static_cast<int64_t>(cpi->keyFrameByteSum) / K;
  int64_t gapSum = F / K;
  cpi->keyFrameByteSum += Z / 8;
  for (int i = 0; i < 4; ++i) {
    cpi->keyHistorySize[i] = cpi->keyHistorySize[i + 1];
    cpi->keyHistoryGap[i] = cpi->keyHistoryGap[i + 1];
  }
  cpi->keyHistorySize[4] = Z;
  cpi->keyHistoryGap[4] = static_cast<uint32_t>(std::max(0, cpi->framesSinceKey));
  for (int i = 0; i < 5; ++i) {
    sizeSum += static_cast<int64_t>(cpi->keyHistorySize[i]) * PriorKeyFrameWeight[i] / 8;
    gapSum += static_cast<int64_t>(cpi->keyHistoryGap[i]) * PriorKeyFrameWeight[i];
  }
  const int64_t size = sizeSum / 15;
  const int64_t gap = std::max<int64_t>(1, gapSum / 15);
  const int64_t R = std::max(1, cpi->frameRate);
  const int64_t T = cpi->targetBitsPerSecond;
  const int64_t k = 100 * R / gap;
  int64_t inter = 1;
  if (100 * T > size * k && 100 * R != k) {
    inter = (100 * T - size * k) / (100 * R - k);
  }
  inter = std::max<int64_t>(inter, cpi->averageFrameBits / 3);
  cpi->interFrameBits = static_cast<int32_t>(std::min<int64_t>(inter, INT32_MAX));
  cpi->framesSinceKey = 1;
  cpi->lastKeyFrameBits = Z;
}

bool SetInterFrameTarget(CompressorInstance* cpi) {
  const int64_t T0 = cpi->interFrameBits;
  int64_t target = T0;
  if (!cpi->bufferModel) {
    cpi->frameTarget = static_cast<int32_t>(target);
    cpi->lowestQ = cpi->baseQ;
    return false;
  }
  const int64_t L1 = cpi->bufferLevel, L2 = cpi->secondBufferLevel, O = cpi->optimalLevel;
  const int64_t B = BitsSoFar(cpi);
  if (L2 >= O && L1 >= O) {
    if (L1 > O) {
      const int64_t share = (L1 - O) * 100 / B;
      const int64_t f = share > 100 ? 150 : 100 + std::max<int64_t>(0, share) / 2;
      target = T0 * f / 100;
    }
  } else {
    int64_t c = 0;
    if (cpi->endUsage != kEndUsage_Default || L2 >= O) {
      if (L1 < 0) c = std::clamp<int64_t>(-L1 * 100 / B, 0, 100);
    } else {
      c = std::clamp<int64_t>((O - L2) / (O / 100 + 1), 0, 100);
    }
    target = (100 - c / 2) * T0 / 100;
    if (cpi->underShootPct >= 1 && cpi->underShootPct <= 100) target = target * cpi->underShootPct / 100;
  }
  cpi->frameTarget = static_cast<int32_t>(std::clamp<int64_t>(target, 0, INT32_MAX));
  if (cpi->varyLowestQ) {
    const int64_t V = cpi->endUsage != kEndUsage_Default ? L1 : std::min(L1, L2);
    if (V >= O) {
      cpi->lowestQ = cpi->averageQ;
    } else if (V <= O / 4) {
      cpi->lowestQ = cpi->baseQ;
    } else {
      const int64_t span = 3 * O / 4;
      const int64_t v = cpi->baseQ + (span > 0 ? (cpi->averageQ - cpi->baseQ) * (V - O / 4) / span : 0);
      cpi->lowestQ = static_cast<int32_t>(std::max<int64_t>(v, cpi->baseQ));
    }
  } else {
    cpi->lowestQ = cpi->baseQ;
  }
  cpi->highestQ = std::clamp(64 - cpi->bestAllowedQ, 0, 63);
  if (cpi->lowestQ > cpi->highestQ) cpi->lowestQ = std::max(0, cpi->highestQ - 1);
  bool drop = cpi->dropFlag != 0;
  if (cpi->allowDrop) {
    if (L2 < cpi->averageFrameBits || (L2 < cpi->dropMark && cpi->dropRun < cpi->allowedDropRun)) drop = true;
  }
  return drop;
}

void ShapeGoldenTarget(CompressorInstance* cpi) {
  if (cpi->noAutoGolden || !cpi->bufferModel || cpi->quantizer->q > 59 || cpi->framesSinceKey < cpi->goldenPeriod) {
    return;
  }
  const uint32_t* c = cpi->modeCounts;
  const int64_t M = cpi->macroBlocks;
  int64_t S = 0, U = 0;
  if (M > 0) {
    const int64_t moving = M - c[1] - c[2] - c[7];
    S = 100 * moving / M;
    U = 100 * (moving - c[0] - c[5]) / M;
  }
  int mean, vx, vy, motion;
  MotionStatistics(cpi, &mean, &vx, &vy, &motion);
  cpi->percentMotion = static_cast<int32_t>(S);
  cpi->percentNewMotion = static_cast<int32_t>(U);
  cpi->meanVectorLength = mean;
  cpi->motionVarX = vx;
  cpi->motionVarY = vy;
  cpi->motionMeasure = motion;
  const int P = cpi->goldenPeriod;
  int64_t target = cpi->frameTarget;
  if (cpi->passState == kPass_Second) {
    if (cpi->goldenRefresh) {
      target = ShrinkForGolden(target, P, cpi->goldenBoost);
      target += target * cpi->goldenBoost / 100;
    } else if (cpi->goldenCountdown > 0) {
      target = ShrinkForGolden(target, P, cpi->goldenBoost);
    }
  } else if (cpi->goldenCountdown > 0) {
    target = ShrinkForGolden(target, P, cpi->goldenBoost);
  } else {
    uint32_t intra = cpi->intraError, error = cpi->frameError;
    if (error == 0) intra = error = std::max<uint32_t>(1, cpi->intraError);
    int64_t G = (static_cast<int64_t>(intra) * 100 / error) * U / 100;
    const int usage = cpi->smoothedGoldenUsage;
    G = G * (usage > 511 ? 80 : GfUsageCorrection[std::clamp(usage / 8, 0, 63)]) / 16;
    G = G * GfuDataRateBoost[std::clamp(cpi->smoothedQ, 0, 63)] / 1000;
    cpi->goldenBoost = static_cast<int32_t>(std::min<int64_t>(G, 100000));
    if (U >= 26 && mean <= 16) {
      target = ShrinkForGolden(target, P, cpi->goldenBoost);
      target += target * cpi->goldenBoost / 100;
      cpi->goldenRefresh = 1;
      cpi->goldenPeriod = mean <= 5 ? 8 : (mean <= 12 ? 48 / mean : 4);
    }
  }
  cpi->frameTarget = static_cast<int32_t>(std::clamp<int64_t>(target, 0, INT32_MAX));
}

void UpdateRateAfterFrame(CompressorInstance* cpi) {
  const int64_t bits = cpi->frameBits;
  if (cpi->frameType == 1) {
    UpdateBpbCorrectionFactor(cpi, cpi->frameBits);
  } else {
    AdjustKeyFrameContext(cpi);
  }
  if (cpi->bufferModel) {
    if (cpi->allowDrop && cpi->secondBufferLevel < cpi->optimalLevel && bits > 4LL * cpi->frameTarget) {
      cpi->dropFlag = 1;
    }
    if (cpi->frameTarget > 0) cpi->allowedDropRun = static_cast<int32_t>(std::min<int64_t>(bits / cpi->frameTarget, 4));
  }
  const int64_t A = cpi->averageFrameBits;
  cpi->bufferLevel += A - bits;
  if (cpi->maxAllowedDatarate != 0) {
    cpi->secondBufferLevel =
        std::min(cpi->maximumLevel, cpi->secondBufferLevel + A * cpi->maxAllowedDatarate / 100 - bits);
  } else {
    cpi->secondBufferLevel = cpi->bufferLevel;
  }
  if (cpi->frameType == 0) cpi->keyFrameBufferLevel = cpi->secondBufferLevel;
  const int q = cpi->quantizer->q;
  cpi->smoothedQ = cpi->frameType == 0 ? q : (q + 3 * cpi->smoothedQ + 2) / 4;
}

void CreditDroppedFrame(CompressorInstance* cpi) {
  const int64_t A = cpi->averageFrameBits;
  cpi->bufferLevel += A;
  if (cpi->maxAllowedDatarate != 0) {
    cpi->secondBufferLevel = std::min(cpi->maximumLevel, cpi->secondBufferLevel + A * cpi->maxAllowedDatarate / 100);
  } else {
    cpi->secondBufferLevel = cpi->bufferLevel;
  }
  cpi->dropFlag = 0;
  ++cpi->dropRun;
}

void UpdateFrameRateFromTimeStamp(CompressorInstance* cpi, uint64_t ts) {
  if (cpi->frameRateEstimate > 0.00001 && !cpi->firstFrame && cpi->lastTimeStamp < ts) {
    cpi->frameRateEstimate = (7 * cpi->frameRateEstimate + 10000000.0 / static_cast<double>(ts - cpi->lastTimeStamp)) / 8;
    cpi->roundedFrameRate = static_cast<int32_t>(cpi->frameRateEstimate + 0.5);
    cpi->frameRate = std::max(1, cpi->roundedFrameRate / (cpi->skipLevel + 1));
    const int64_t T = cpi->targetBitsPerSecond;
    cpi->averageFrameBits = static_cast<int32_t>(T / cpi->frameRate);
    const int64_t keyPart = static_cast<int64_t>(cpi->frameRate) * cpi->keyFrameTarget / std::max(1, cpi->keyFrameFrequency);
    cpi->interFrameBits = keyPart < T ? static_cast<int32_t>((T - keyPart) / cpi->frameRate) : 1;
  } else {
    cpi->frameRateEstimate = cpi->roundedFrameRate;
  }
  cpi->lastTimeStamp = ts;
}

void ChooseKeyFrameQuantiser(CompressorInstance* cpi) {
  const int s = std::clamp(cpi->smoothedQ, 0, 63);
  int q;
  if (cpi->passState != kPass_Second) {
    int boost = FixedQKfBoostTable[s];
    if (cpi->periodicKey) boost >>= 1;
    q = s + boost;
  } else if (cpi->periodicKey) {
    q = s + FixedQKfBoostTable[s] / 2;
  } else {
    cpi->frameTarget = cpi->interFrameBits;
    RegulateQ(cpi, cpi->interFrameBits);
    const int q1 = cpi->quantizer->q;
    const int32_t boosted = cpi->interFrameBits + ((cpi->interFrameBits * cpi->keyFrameBoost) >> 4);
    cpi->frameTarget = boosted;
    RegulateQ(cpi, boosted);
    const int q2 = cpi->quantizer->q;
    q = q1 + std::min(q2 - q1, static_cast<int>(FixedQKfBoostTable[std::clamp(q1, 0, 63)]));
  }
  ClampAndUpdateQ(cpi, std::min(q, 63));
}

}  // namespace vp6enc
