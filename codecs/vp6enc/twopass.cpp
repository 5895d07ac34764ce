#include "vp6enc/twopass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

constexpr double kEpsilon = 0.00001;
constexpr int kLineLength = 1024;

void CloseFiles(CompressorInstance* cpi) {
  if (cpi->statsFile) std::fclose(cpi->statsFile);
  if (cpi->summaryFile) std::fclose(cpi->summaryFile);
  cpi->statsFile = nullptr;
  cpi->summaryFile = nullptr;
}

bool SkipLine(FILE* file) {
  char line[kLineLength];
  return std::fgets(line, sizeof(line), file) != nullptr;
}

int OpenForWriting(CompressorInstance* cpi, const std::string& stats, const std::string& summary) {
  CloseFiles(cpi);
  std::memset(&cpi->accumulator, 0, sizeof(cpi->accumulator));
  cpi->statsFile = std::fopen(stats.c_str(), "w");
  if (!cpi->statsFile) return -3;
  OutputStatsHeader(cpi->statsFile);
  cpi->summaryFile = std::fopen(summary.c_str(), "w");
  if (!cpi->summaryFile) {
    CloseFiles(cpi);
    return -4;
  }
  OutputStatsHeader(cpi->summaryFile);
  return 0;
}

int OpenForReading(CompressorInstance* cpi, const std::string& stats, const std::string& summary) {
  CloseFiles(cpi);
  cpi->statsFile = std::fopen(stats.c_str(), "r");
  if (!cpi->statsFile) return -1;
  cpi->summaryFile = std::fopen(summary.c_str(), "r");
  if (!cpi->summaryFile) {
    CloseFiles(cpi);
    return -2;
  }
  SkipLine(cpi->statsFile);
  SkipLine(cpi->summaryFile);
  if (!InputStats(cpi->summaryFile, &cpi->accumulator)) return -99;
  return 0;
}

double MacroBlocks(const CompressorInstance* cpi) { return std::max(1, cpi->macroBlocks); }

void AddRecord(TwoPassRecord* sum, const TwoPassRecord& r) { AccumulateStats(sum, r); }

}  // namespace

int On2GetTempPath(int size, char* buffer) {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp/";
  const int length = static_cast<int>(std::strlen(folder));
  if (length < size) std::memcpy(buffer, folder, length + 1);
  return length;
}

void OutputStatsHeader(FILE* file) {
  std::fprintf(file, "%8s %8s %8s %8s %12s %12s %12s %12s %12s %12s %12s %12s %12s %12s \n", "", "#", "key", "golden",
               "bits/mb", "sq bits/mb", "Inter", "Intra", "Motion", "VarX", "VarY", "%Motion", "%NewMotion",
               "%Golden");
}

void OutputStats(FILE* file, const TwoPassRecord& r) {
  std::fprintf(file,
               "%8d %8d %8d %8d %12.04f %12.04f %12.04f %12.04f %12.04f %12.04f %12.04f %12.04f %12.04f %12.04f \n",
               r.frame, r.count, r.key, r.golden, r.bitsPerMb, r.sqBitsPerMb, r.inter, r.intra, r.motion, r.varX,
               r.varY, r.percentMotion, r.percentNewMotion, r.percentGolden);
}

bool ParseStatsLine(const char* text, size_t length, TwoPassRecord* r) {
  char line[kLineLength];
  const size_t n = std::min(length, sizeof(line) - 1);
  std::memcpy(line, text, n);
  line[n] = 0;
  TwoPassRecord parsed{};
  const int fields = std::sscanf(line, "%d %d %d %d %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg", &parsed.frame,
                                 &parsed.count, &parsed.key, &parsed.golden, &parsed.bitsPerMb, &parsed.sqBitsPerMb,
                                 &parsed.inter, &parsed.intra, &parsed.motion, &parsed.varX, &parsed.varY,
                                 &parsed.percentMotion, &parsed.percentNewMotion, &parsed.percentGolden);
  if (fields != 14) return false;
  // Values that are not finite would poison every later budget computation.
  const double values[] = {parsed.bitsPerMb, parsed.sqBitsPerMb, parsed.inter,  parsed.intra,
                           parsed.motion,    parsed.varX,        parsed.varY,   parsed.percentMotion,
                           parsed.percentNewMotion, parsed.percentGolden};
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  // Key and golden are flags; summing other values would overflow the frame counts.
  parsed.key = parsed.key != 0;
  parsed.golden = parsed.golden != 0;
  *r = parsed;
  return true;
}

bool InputStats(FILE* file, TwoPassRecord* r) {
  if (!file) return false;
  char line[kLineLength];
  if (!std::fgets(line, sizeof(line), file)) return false;
  return ParseStatsLine(line, std::strlen(line), r);
}

void AccumulateStats(TwoPassRecord* a, const TwoPassRecord& r) {
  a->motion += r.motion;
  a->varX += r.varX;
  a->varY += r.varY;
  a->percentGolden += r.percentGolden;
  a->spare += r.spare;
  a->percentMotion += r.percentMotion;
  a->percentNewMotion += r.percentNewMotion;
  a->inter += r.inter;
  a->intra += r.intra;
  a->bitsPerMb += r.bitsPerMb;
  a->sqBitsPerMb += r.sqBitsPerMb;
  a->weight += r.weight;
  a->golden += r.golden;
  a->key += r.key;
  a->count += 1;
}

void AvgStats(TwoPassRecord* a) {
  if (a->count == 0) return;
  const double n = a->count;
  a->motion /= n;
  a->varX /= n;
  a->varY /= n;
  a->percentGolden /= n;
  a->spare /= n;
  a->percentMotion /= n;
  a->percentNewMotion /= n;
  a->inter /= n;
  a->intra /= n;
  a->bitsPerMb /= n;
  a->sqBitsPerMb /= n;
  a->weight /= n;
}

int Pass2Initialize(CompressorInstance* cpi, EncoderConfig* config) {
  const std::string stats = config->FirstPassFile;
  const std::string summary = stats + ".sst";
  if (cpi->passState == kPass_First) {
    return OpenForWriting(cpi, stats, summary);
  }
  if (cpi->passState != kPass_Second) return 0;
  const int result = OpenForReading(cpi, stats, summary);
  if (result != 0) return result;
  const TwoPassRecord& a = cpi->accumulator;
  const double R = std::max(1, cpi->frameRate);
  const double T = std::max(1, cpi->targetBitsPerSecond);
  const double x = std::log(MacroBlocks(cpi) * a.bitsPerMb * R / T);
  cpi->configuredTarget = cpi->targetBitsPerSecond;
  if (std::isfinite(x)) {
    double q = 32 - (x / 0.03922071315328133 + 1.5);
    q = std::max<double>(q, cpi->baseQ);
    q = std::min<double>(q, cpi->highestQ);
    q = std::min(q, 50.0);
    cpi->savedBaseQ = cpi->baseQ;
    cpi->baseQ = cpi->lowestQ = cpi->initialPass2Q = std::clamp(static_cast<int>(q), 0, 63);
  } else {
    cpi->savedBaseQ = cpi->initialPass2Q = cpi->baseQ;
  }
  cpi->bitBudgetLeft = T * a.count / R;
  cpi->framesLeft = a.count;
  cpi->remainingInter = a.count * a.inter;
  cpi->sectionCountdown = 0;
  return 0;
}

void SetPassFromSetting(CompressorInstance* cpi, int pass) {
  cpi->passState = pass;
  if (pass == kPass_First) {
    OpenForWriting(cpi, "firstpass.fst", "firstpass.sst");
  } else if (pass == kPass_Second) {
    if (OpenForReading(cpi, "firstpass.fst", "firstpass.sst") != 0) return;
    const TwoPassRecord& a = cpi->accumulator;
    const double R = std::max(1, cpi->frameRate);
    const double T = std::max(1, cpi->targetBitsPerSecond);
    const double x = std::log(R * MacroBlocks(cpi) * a.bitsPerMb / T);
    cpi->configuredTarget = cpi->targetBitsPerSecond;
    if (std::isfinite(x)) {
      const double q = 63 - (x / 0.04879016416943205 + 37.5);
      const int index = std::clamp(static_cast<int>(std::min<double>(cpi->highestQ, std::max<double>(cpi->baseQ, q))), 0, 63);
      cpi->baseQ = cpi->lowestQ = index;
    }
  }
}

void Pass1Output(CompressorInstance* cpi) {
  if (cpi->macroBlocks <= 0 || !cpi->statsFile) return;
  const double M = cpi->macroBlocks;
  TwoPassRecord r{};
  r.inter = cpi->interScoreSum / M;
  r.intra = cpi->intraScoreSum / M;
  r.key = cpi->frameType == 0;
  r.golden = cpi->goldenRefresh != 0;
  r.weight = 60.0;
  r.bitsPerMb = cpi->frameBits / M;
  r.sqBitsPerMb = r.bitsPerMb * r.bitsPerMb;
  r.quantiser = cpi->quantizer->q;
  r.frame = cpi->framesCoded - 1;
  r.motion = cpi->meanVectorLength;
  r.varX = cpi->motionVarX;
  r.varY = cpi->motionVarY;
  r.percentMotion = cpi->percentMotion;
  r.percentNewMotion = cpi->percentNewMotion;
  r.percentGolden = M > 0 ? 100.0 * (cpi->modeCounts[5] + cpi->modeCounts[6] + cpi->modeCounts[8] + cpi->modeCounts[9]) / M : 0;
  AccumulateStats(&cpi->accumulator, r);
  OutputStats(cpi->statsFile, r);
}

void Pass2Control(CompressorInstance* cpi) {
  FILE* f = cpi->statsFile;
  if (!f) return;
  TwoPassRecord own;
  if (!InputStats(f, &own)) return;
  const long afterOwn = std::ftell(f);
  const double remainingBefore = cpi->remainingInter;
  const double remainingAfter = cpi->remainingInter - own.inter;
  if (cpi->sectionCountdown > 0) {
    if (cpi->goldenCountdown <= 0) {
      TwoPassRecord r, sum{};
      int lines = 0;
      if (InputStats(f, &r)) {
        while (lines < 4 && InputStats(f, &r)) {
          AddRecord(&sum, r);
          ++lines;
          if (r.golden) InputStats(f, &r);
        }
      }
      if (lines == 4) {
        const double inter = sum.inter / 4, intra = sum.intra / 4, newMotion = sum.percentNewMotion / 4;
        const double motion = sum.motion / 4, golden = sum.percentGolden / 4;
        int64_t G = static_cast<int64_t>(static_cast<int64_t>(intra * 100 / (inter + kEpsilon)) * newMotion / 100);
        const int K = static_cast<int>(8 * golden);
        G = G * GfUsageCorrection[K >= 512 || K < 0 ? 63 : K / 8] / 16 * GfuDataRateBoost[std::clamp(cpi->smoothedQ, 0, 63)] / 1000;
        cpi->goldenBoost = static_cast<int32_t>(std::clamp<int64_t>(G, 0, 100000));
        if (newMotion > 25 && motion <= 16) {
          if (cpi->sectionCountdown >= 4) cpi->goldenRefresh = 1;
          const int m = cpi->meanVectorLength;
          cpi->goldenPeriod = m <= 5 ? 8 : (m <= 12 ? 48 / m : 4);
        }
      }
    }
    std::fseek(f, afterOwn, SEEK_SET);
  } else {
    cpi->periodicFlag = cpi->pendingPeriodic;
    cpi->pendingPeriodic = 0;
    cpi->keyFrameRequest = 1;
    const int every = std::max(1, cpi->forceKeyFrameEvery);
    int L = 1;
    TwoPassRecord A = own, B = own, C;
    for (;;) {
      if (!InputStats(f, &C)) {
        ++L;
        break;
      }
      bool end = false;
      if (cpi->autoKeyFrameThreshold <= 100 && B.key && L > cpi->minimumDistanceToKeyFrame) {
        end = std::fabs(A.inter - B.inter) / (B.inter + kEpsilon) > 0.4 ||
              std::fabs(A.intra - B.intra) / (B.intra + kEpsilon) > 0.4 || 6 * B.inter > 5 * B.intra ||
              C.intra > C.inter + 2000;
      }
      if (end) break;
      const int previous = L++;
      if (previous >= 2 * every) {
        L = every;
        cpi->pendingPeriodic = 1;
        break;
      }
      A = B;
      B = C;
    }
    if (L > every) {
      L /= 2;
      cpi->pendingPeriodic = 1;
    }
    std::fseek(f, afterOwn, SEEK_SET);
    cpi->sectionCountdown = L;
    double v = 1, u = 0;
    bool ended = false;
    for (int i = 0; i < std::min(L, 4); ++i) {
      TwoPassRecord r;
      if (!InputStats(f, &r)) {
        ended = true;
        break;
      }
      v = v * (r.intra - r.inter) / (r.intra + kEpsilon);
      u += (r.intra - r.inter) * v;
      if (v < 0.1 || r.intra < 200) break;
    }
    cpi->keyFrameBoost = L < 4 ? 0 : static_cast<int32_t>(u) / 180;
    std::fseek(f, afterOwn, SEEK_SET);
    const int j = L < 2 ? 0 : L - 1;
    double bits = 0, inter = 0;
    for (int i = 0; i < j && !ended; ++i) {
      TwoPassRecord r;
      if (!InputStats(f, &r)) {
        ended = true;
        break;
      }
      bits += r.bitsPerMb;
      inter += r.inter;
    }
    std::fseek(f, afterOwn, SEEK_SET);
    if (!ended) {
      const double avgBits = j ? bits / j : 0, avgInter = j ? inter / j : 0;
      const double T = cpi->configuredTarget, R = std::max(1, cpi->frameRate);
      double X = j > 1 ? avgInter * j / (remainingBefore + kEpsilon) * cpi->bitBudgetLeft * R / j : T;
      if (cpi->twoPassBias) X = X * cpi->twoPassBias / 100 + (100 - cpi->twoPassBias) * T / 100;
      double rate;
      if (cpi->sectionVbr) {
        rate = std::min(T * cpi->twoPassMaxSection / 100, std::max(T * cpi->twoPassMinSection / 100, X));
        cpi->averageFrameBits = static_cast<int32_t>(rate / R);
      } else {
        const double kmax = std::min(std::max(T * cpi->twoPassMinSection / 100, X), T * cpi->twoPassMaxSection / 100);
        const double floor = T / 3;
        const double E = j * (cpi->maxAllowedDatarate * (T / R) / 100) + cpi->secondBufferLevel;
        const double Y = j + cpi->keyFrameBoost / 16 + kEpsilon;
        const double over = std::max(floor, (E - cpi->maximumLevel) * R / Y);
        const double under = std::min(std::max(floor, (E - cpi->optimalLevel / 4) * R / Y), kmax);
        rate = std::max(over, under);
        const double x = std::log(MacroBlocks(cpi) * avgBits * R / std::max(rate, 1.0));
        if (std::isfinite(x)) {
          const int q = static_cast<int>(32 - (x / 0.03922071315328133 + 0.5));
          const int index = cpi->initialPass2Q <= q ? cpi->initialPass2Q : std::max(cpi->savedBaseQ, q);
          cpi->baseQ = cpi->lowestQ = std::clamp(index, 0, 63);
        }
      }
      rate = std::clamp(rate, 1.0, 2.0e9);
      cpi->targetBitsPerSecond = static_cast<int32_t>(rate);
      cpi->interFrameBits = static_cast<int32_t>(
          std::max(1.0, (rate - R * cpi->keyFrameTarget / std::max(1, cpi->keyFrameFrequency)) / R));
    }
  }
  cpi->framesLeft -= 1;
  cpi->sectionCountdown -= 1;
  cpi->remainingInter = remainingAfter;
}

void FinishPasses(CompressorInstance* instances) {
  CompressorInstance* first = instances;
  if (first->passState == kPass_First && first->summaryFile) {
    AvgStats(&first->accumulator);
    if (first->accumulator.count != 0) {
      TwoPassRecord summary = first->accumulator;
      summary.frame = 0;
      OutputStats(first->summaryFile, summary);
    }
  }
  for (int j = 0; j < instances->instanceCount; ++j) CloseFiles(&instances[j]);
}

void removeFirstPassFiles(const EncoderConfig* config) {
  const bool secondPass = config->Mode == kMode_SecondPassGood || config->Mode == kMode_SecondPassBest;
  if (!secondPass || !config->RemoveFirstPassFiles || !config->FirstPassFile[0]) return;
  std::string name(config->FirstPassFile, strnlen(config->FirstPassFile, sizeof(config->FirstPassFile)));
  std::remove((name + ".sst").c_str());
  std::remove(name.c_str());
}

}  // namespace vp6enc
